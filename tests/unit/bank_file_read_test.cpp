// A bank file read a piece at a time: its section's text and values are
// those of the file read whole, wherever a piece ends (inside a UTF-16 unit,
// between a surrogate pair's two halves, inside the header), and the file's
// end keeps a lone high surrogate and leaves out an odd last byte.

#include <gtest/gtest.h>

#include <string>

#include "store/bank_file.h"
#include "tests/support/files.h"

namespace keepvault {
namespace {

// U+1F600 as UTF-16 (a surrogate pair) and as UTF-8.
constexpr char16_t pair_high = 0xD83D, pair_low = 0xDE00;
constexpr std::string_view pair_utf8 = "\xF0\x9F\x98\x80";

struct Units {
  std::u16string units;  // the file's units after the mark
  std::string text;      // the same as the text a read gives
  void ascii(std::string_view s) {
    for (const char c : s) units += static_cast<char16_t>(c);
    text += s;
  }
  void pairs(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) units += {pair_high, pair_low};
    for (std::size_t i = 0; i < count; ++i) text += pair_utf8;
  }
};

std::string utf16_file(const std::u16string& units, bool little_endian) {
  std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += little_endian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

// Other sections of `filler` units first, then the bank's section: a note
// of `note_pairs` surrogate pairs (tens of kilobytes: every piece's end falls
// among them, between or inside pairs as `filler` is odd or even), then the
// sixteen keys.
Units bank_after(std::size_t filler, std::size_t note_pairs) {
  Units file;
  file.ascii("[Other]\r\n");
  file.ascii(std::string(filler, 'x'));
  file.ascii("\r\n");
  const std::size_t section_begins = file.text.size();
  file.ascii("[Permanent]\r\nNote=");
  file.pairs(note_pairs);
  file.ascii("\r\n");
  for (int i = 0; i < 16; ++i) file.ascii("Memory" + std::to_string(i) + "=" + std::to_string(i + 1) + ".5\r\n");
  file.text.erase(0, section_begins);
  return file;
}

void expect_read(const std::string& bytes, const std::string& section_text, const char* why) {
  test::TemporaryDirectory directory("bank-read");
  const std::string path = (directory.path() / "Keepvault1.ini").string();
  test::write_file(path, bytes);
  const std::optional<store::BankTexts> bank = store::read_bank_texts(path);
  ASSERT_TRUE(bank.has_value()) << why;
  EXPECT_EQ(bank->text, section_text) << why;
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(bank->values[i].value, std::to_string(i + 1) + ".5") << "Memory" << i << ": " << why;
  }
}

TEST(BankFileRead, PiecesCutAnywhereGiveTheWholeFilesSection) {
  for (const bool little_endian : {true, false}) {
    for (std::size_t filler = 0; filler < 4; ++filler) {
      const std::string why = std::string(little_endian ? "LE" : "BE") + ", filler " + std::to_string(filler);
      SCOPED_TRACE(why);
      const Units file = bank_after(filler, 40'000);
      expect_read(utf16_file(file.units, little_endian), file.text, "UTF-16");
      std::string bytes = "[Other]\r\n" + std::string(40'000 + filler, 'x') + "\r\n";
      expect_read(bytes + file.text, file.text, "bytes");
    }
  }
}

// Headers of the bank's section that pieces cut, after files of other
// sections of every size around a few pieces' ends.
TEST(BankFileRead, HeaderCutByAPieceIsFound) {
  for (std::size_t filler = 16'350; filler < 16'400; ++filler) {
    const Units file = bank_after(filler, 1);
    SCOPED_TRACE("filler " + std::to_string(filler));
    expect_read(utf16_file(file.units, true), file.text, "UTF-16 LE");
    expect_read("[Other]\r\n" + std::string(2 * filler + 2, 'x') + "\r\n" + file.text, file.text, "bytes");
  }
}

TEST(BankFileRead, TheEndKeepsALoneHighSurrogateAndDropsAnOddByte) {
  Units file = bank_after(3, 10);
  Units lone = file;
  lone.units += pair_high;
  lone.text += "\xED\xA0\xBD";  // U+D83D, generalised
  expect_read(utf16_file(lone.units, true), lone.text, "a high surrogate ends the file");
  expect_read(utf16_file(lone.units, false), lone.text, "a high surrogate ends the BE file");
  expect_read(utf16_file(file.units, true) + "A", file.text, "an odd last byte");
  lone.units += u"\r\n";
  lone.text += "\r\n";
  expect_read(utf16_file(lone.units, true), lone.text, "a lone high surrogate before a break");
}

}  // namespace
}  // namespace keepvault
