// The profile engine over memory: the sample files of tests/data/profile, the
// cases that need values too long for a sample, whole-section edits against
// the same writes one key at a time, and the UTF-16 encodings.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "profile/profile_encoding.h"
#include "profile/profile_lines.h"
#include "profile/profile_text.h"
#include "profile/section_edit.h"
#include "profile/section_gatherer.h"
#include "tests/support/profile_samples.h"

namespace keepvault {
namespace {

using test::profile_samples;

profile::KeyValue read(std::string_view text, std::string_view section, std::string_view key) {
  profile::KeyValue value;
  profile::read_values(text, section, std::span(&key, 1), std::span(&value, 1));
  return value;
}

std::string read_text(std::string_view text, std::string_view section, std::string_view key) {
  return std::string(read(text, section, key).value);
}

std::string apply(std::string text, const test::ProfileEntry& write) {
  const profile::KeyWrite edit{write.key, write.value};
  if (auto edited = profile::edit_values(text, write.section, std::span(&edit, 1))) text = std::move(*edited);
  return text;
}

TEST(ProfileRead, AnswersEverySampleAsTheServiceDoes) {
  const auto samples = profile_samples("read");
  ASSERT_FALSE(samples.empty()) << test::profile_sample_directory("read");
  for (const auto& sample : samples) {
    // Key by key, and all keys of a section in one pass.
    std::vector<std::string_view> keys;
    for (const auto& query : sample.entries) {
      EXPECT_EQ(read_text(sample.text, query.section, query.key), query.value)
          << sample.name << ": [" << query.section << "] " << query.key;
      if (query.section == sample.entries.front().section) keys.push_back(query.key);
    }
    std::vector<profile::KeyValue> values(keys.size());
    profile::read_values(sample.text, sample.entries.front().section, keys, values);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(values[i].value, read(sample.text, sample.entries.front().section, keys[i]).value)
          << sample.name << ": " << keys[i] << " read with the others";
    }
  }
}

TEST(ProfileRead, TellsAMissingKeyFromAnEmptyOne) {
  struct Case {
    const char* text;
    bool present;
    const char* why;
  };
  const Case cases[] = {
      {"", false, "no text"},
      {"[Other]\r\nMemory0=1\r\n", false, "another section"},
      {"[Permanent]\r\nMemory1=1\r\n", false, "another key"},
      {"[Permanent]\r\nMemory0=\r\n", true, "an empty value"},
      {"[Permanent]\r\n memory0 \r\n", true, "a line of the key's name without \"=\""},
      {"Memory0=1\r\n[Permanent]\r\n", false, "a line before any section"},
  };
  for (const Case& c : cases) {
    const profile::KeyValue value = read(c.text, "Permanent", "Memory0");
    EXPECT_EQ(value.present, c.present) << c.why;
    EXPECT_EQ(value.value, "") << c.why;
  }
}

// The buffer holds 2047 characters and a NUL; quotes come off after the cut.
TEST(ProfileRead, CutsLongValuesAsTheServiceDoes) {
  struct Case {
    std::size_t length;
    bool quoted;
    std::size_t expected;
    const char* why;
  };
  const Case cases[] = {
      {2046, false, 2046, "fits"},
      {2047, false, 2047, "fills the buffer exactly"},
      {2048, false, 2047, "one too many: cut, and the length says 2047"},
      {3000, false, 2047, "far too long: cut"},
      {2045, true, 2045, "quoted, fits with both quotes"},
      {2046, true, 2046, "quoted, the closing quote is the 2047th character"},
      {2047, true, 2046, "quoted, the cut takes the closing quote and its removal a character"},
      {3000, true, 2047, "quoted and far too long: the quote is left at the far end"},
  };
  for (const Case& c : cases) {
    const std::string inner(c.length, 'x');
    const std::string value = c.quoted ? '"' + inner + '"' : inner;
    EXPECT_EQ(read_text("[S]\r\nk=" + value + "\r\n", "S", "k"), std::string(c.expected, 'x'))
        << c.length << (c.quoted ? " quoted: " : ": ") << c.why;
  }
}

// Lines outside the section are passed over by a search for "[": what looks
// like a header inside a value, or after blanks, must be told apart.
TEST(ProfileRead, FindsTheSectionAmongOtherLines) {
  struct Case {
    std::string text;
    const char* expected;
    const char* why;
  };
  const Case cases[] = {
      {"[A]\r\nx=[Permanent]\r\n[Permanent]\r\nMemory0=1\r\n", "1", "a header's text inside a value"},
      {"[A]\r\nx=a[b\r\n \t[Permanent] \r\nMemory0=2\r\n", "2", "blanks before the header"},
      {"[A]\r\n[Permanent\r\nMemory0=3\r\n[Permanent]\r\nMemory0=4\r\n", "4",
       "a \"[\" line without \"]\" is no header"},
      {"[Permanent]x]\r\nMemory0=5\r\n", "", "the header runs to the last \"]\""},
      {"[A]\rMemory0=6\n\n[Permanent]\rMemory0=7", "7", "CR and LF alone, no final break"},
      {std::string(100000, '[') + "\r\n[Permanent]\r\nMemory0=8\r\n", "8", "a long line of brackets"},
      {"[Permanent]\r\nMemory0=9\r\n[B]\r\n[Permanent]\r\nMemory0=10\r\n", "9", "only the first such section"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_text(c.text, "Permanent", "Memory0"), c.expected) << c.why;
}

// A line's break and its first "=" are found in one scan, several bytes at a
// step: wherever either falls against a step, the last step of the text
// included, the key and value are those of that line alone.
TEST(ProfileRead, SplitsEachLineAtItsOwnFirstEqualSign) {
  struct Case {
    std::string text;
    const char* key;
    bool present;
    const char* value;
    const char* why;
  };
  const std::string k15(15, 'k'), k16(16, 'k'), k31(31, 'k'), k32(32, 'k');
  const Case cases[] = {
      {"[S]\r\n" + k15 + "=v\r\n", k15.c_str(), true, "v", "\"=\" the last byte of a step, the break in the next"},
      {"[S]\r\n" + k16 + "=v\r\n", k16.c_str(), true, "v", "\"=\" the first byte of a step"},
      {"[S]\r\n" + k31 + "=v\r\n", k31.c_str(), true, "v", "\"=\" the last byte of a second step"},
      {"[S]\r\n" + k32 + " \t= v\r\n", k32.c_str(), true, "v", "blanks before \"=\" across a step"},
      {"[S]\r\nab\r\nk=1\r\nx=0123456789\r\n", "ab", true, "", "the next line's \"=\" in the same step"},
      {"[S]\r\nab\r\nk=1\r\nx=0123456789\r\n", "k", true, "1", "the line after one without \"=\""},
      {"[S]\r\nk= a=b \r\n", "k", true, "a=b", "a second \"=\" in the value"},
      {"[S]\r\nfirst=1\r\nk=tail", "k", true, "tail", "the text's last step overlaps the one before"},
      {"[S]\rfirst=1\rsecond=22\rk=333", "k", true, "333", "CR alone, the last step overlapping"},
      {"[S]\r\nother=1\r\nk=", "k", true, "", "\"=\" the text's last byte"},
      {"[S]\r\nother=11\r\nk", "k", true, "", "no \"=\" on the text's last line"},
      {"[S]\nk=v", "k", true, "v", "a text shorter than a step"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const profile::KeyValue value = read(c.text, "S", c.key);
    EXPECT_EQ(value.present, c.present);
    EXPECT_EQ(value.value, c.value);
  }
}

// Names are compared a word at a time: every length a word splits
// differently, and bytes a case bit apart that are no ASCII letters.
TEST(ProfileRead, MatchesNamesIgnoringOnlyAsciiLetterCase) {
  struct Case {
    const char* line_key;
    const char* asked;
    bool found;
    const char* why;
  };
  const Case cases[] = {
      {"a", "A", true, "one letter"},
      {"Ab", "aC", false, "short, last byte differs"},
      {"mEm", "MeM", true, "three bytes"},
      {"memo", "MEMO", true, "one half word"},
      {"Memory0", "MEMORY0", true, "two overlapping half words"},
      {"Memory0", "Memory1", false, "the last byte of seven differs"},
      {"Xemory0", "memory0", false, "the first byte of seven differs"},
      {"MEMORY15", "memory15", true, "one word"},
      {"Memory15", "Memory16", false, "the last byte of a word differs"},
      {"AbcdefghI", "aBCDEFGHi", true, "a word and an overlapping one"},
      {"Abcdefghi", "aBCDEFGHj", false, "the byte past a word differs"},
      {"Abcdefgh-Abcdefgh-x", "aBCDEFGH-aBCDEFGH-X", true, "several words"},
      {"Abcdefgh-Abcdefgh-x", "aBCDEFGH_aBCDEFGH-X", false, "a middle word differs"},
      {"key@", "key`", false, "\"@\" and \"`\" are a case bit apart"},
      {"key[abcd", "key{abcd", false, "\"[\" and \"{\" likewise"},
      {"key\xC1"
       "abcd",
       "key\xE1"
       "abcd",
       false, "bytes from 0x80 are no letters"},
      {"key\xC1"
       "abcd",
       "key\xC1"
       "ABCD",
       true, "bytes from 0x80 beside letters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string text = std::string("[S]\r\n") + c.line_key + "=v\r\n";
    EXPECT_EQ(read(text, "S", c.asked).present, c.found);
    EXPECT_EQ(profile::same_name(c.line_key, c.asked), c.found);
  }
}

TEST(ProfileEdit, LeavesEverySampleAsWindowsEditsIt) {
  const auto samples = profile_samples("write");
  ASSERT_FALSE(samples.empty()) << test::profile_sample_directory("write");
  for (const auto& sample : samples) {
    std::string text = sample.text;
    for (const auto& write : sample.entries) {
      text = apply(text, write);
      // Whatever the file looked like, the key now reads back as written.
      EXPECT_EQ(read_text(text, write.section, write.key), profile::trim_blanks(write.value))
          << sample.name << ": " << write.key << " after its write";
    }
    EXPECT_EQ(text, sample.expected_text) << sample.name;
  }
}

// A save writes its keys in one edit; it must leave the bytes that the same
// writes one key at a time leave.
TEST(ProfileEdit, AWholeSectionAtOnceEqualsItsKeysOneByOne) {
  const std::vector<std::string> starts = {
      "",
      "[Permanent]",
      "[Permanent]\r\nMemory3=old\r\n",
      "; head\r\n[Before]\r\na=1\r\n\r\n[Permanent]\r\n Memory9 = 9 \r\nExtra=1\r\nmemory1\r\n\r\n\r\n[After]\r\nb=2",
      "[Permanent]\nMemory0=1\nMemory15=x",
      "[Other]\r\nMemory0=1",
  };
  for (const std::string& start : starts) {
    SCOPED_TRACE(start);
    std::vector<std::string> values;
    for (int i = 0; i < 16; ++i) values.push_back(i % 3 == 0 ? std::to_string(i) : "v" + std::to_string(i));
    std::vector<std::string> keys;
    for (int i = 0; i < 16; ++i) keys.push_back("Memory" + std::to_string((i * 7) % 16));
    std::vector<profile::KeyWrite> writes;
    std::string one_by_one = start;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      writes.push_back({keys[i], values[i]});
      one_by_one = apply(one_by_one, {"Permanent", keys[i], values[i]});
    }
    const auto at_once = profile::edit_values(start, "Permanent", writes);
    if (!at_once.has_value()) {
      ADD_FAILURE() << "the edit changes nothing";
      continue;
    }
    EXPECT_EQ(*at_once, one_by_one);
    EXPECT_FALSE(profile::edit_values(*at_once, "Permanent", writes).has_value())
        << "writing the same values again changes nothing";
  }
}

// The file wrapper writes no file when the edit says nothing changed.
TEST(ProfileEdit, SaysWhenTheValueIsAlreadyStored) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
    bool changes;
    const char* why;
  };
  const Case cases[] = {
      {"[Permanent]\r\nMemory0=1\r\n", "Memory0", "1", false, "same value"},
      {"[Permanent]\r\n Memory0 = 1 \r\n", "memory0", "1", false, "same value, other spelling"},
      {"[Permanent]\r\nMemory0=\r\n", "Memory0", "", false, "both empty"},
      {"[Permanent]\r\nMemory0=1\r\n", "Memory0", "1.0", true, "other text of the same number"},
      {"[Permanent]\r\nMemory0=\"1\"\r\n", "Memory0", "1", true, "the stored text has quotes"},
      {"[Permanent]\r\nMemory0\r\n", "Memory0", "", true, "a line without \"=\" holds no value"},
      {"[Permanent]\r\n", "Memory0", "", true, "a missing key"},
  };
  for (const Case& c : cases) {
    const profile::KeyWrite write{c.key, c.value};
    EXPECT_EQ(profile::edit_values(c.text, "Permanent", std::span(&write, 1)).has_value(), c.changes) << c.why;
  }
}

TEST(ProfileEdit, SixteenWritesMakeTheServicesLayout) {
  std::string text;
  std::string expected = "[Permanent]\r\n";
  for (int i = 0; i < 16; ++i) {
    const std::string key = "Memory" + std::to_string(i);
    const std::string value = std::to_string(i * 7) + ".5";
    text = apply(text, {"Permanent", key, value});
    expected += key + "=" + value + "\r\n";
  }
  EXPECT_EQ(text, expected);
}

// A load reads the file a piece at a time and keeps only the section: in
// pieces of any size, what it finds must be what a read of the whole finds.
TEST(ProfileSectionGatherer, ReadsAsTheWholeFileInPiecesOfAnySize) {
  std::vector<std::pair<std::string, std::string>> files;  // name, text
  for (const auto& sample : profile_samples("read")) files.emplace_back(sample.name, sample.text);
  files.emplace_back("CR LF split", "[A]\r\nx=1\r\n[Permanent]\r\nMemory0=5\r\n[B]\r\nMemory0=6\r\n");
  files.emplace_back("header at the very end", "[A]\r\nx=1\r\n[Permanent]");
  files.emplace_back("long lines", std::string(300, 'x') + "\r\n  [Permanent]  \r\n" + std::string(200, ' ') +
                                       "Memory1=" + std::string(150, '7') + "\r\n[" + std::string(100, 'C') + "]\r\n");
  files.emplace_back("no such section", "[A]\r\nMemory0=1\r\n");
  // Lines that end in CR alone, longer than the sixteen bytes that the line
  // search takes at a step, with breaks at every place in such a step.
  std::string cr_only = "[A]\r" + std::string(40, 'x') + "\r";
  for (std::size_t i = 0; i < 16; ++i) cr_only += "Memory" + std::to_string(i) + "=" + std::string(i + 9, '5') + "\r";
  files.emplace_back("CR only, long lines", "[B]\r" + cr_only + "[Permanent]\r" + cr_only.substr(4) + "[C]\rMemory0=2");
  files.emplace_back("the section in the last piece, no break at the end", "[A]\r\n[Permanent]\r\nMemory3=3");
  std::vector<std::string> key_names;
  for (int i = 0; i < 16; ++i) key_names.push_back("Memory" + std::to_string(i));
  const std::vector<std::string_view> keys(key_names.begin(), key_names.end());
  for (const auto& [name, text] : files) {
    std::vector<profile::KeyValue> whole(16);
    profile::read_values(text, "Permanent", keys, whole);
    for (const std::size_t piece : {1u, 2u, 3u, 7u, 16u, 17u, 64u, 100000u}) {
      // The last piece told as such (the section may stay in it), or not.
      for (const bool last_told : {false, true}) {
        SCOPED_TRACE(name + ", pieces of " + std::to_string(piece) + (last_told ? ", the last told" : ""));
        profile::SectionGatherer gatherer("Permanent");
        // Each piece in one buffer, as a file's reads give them: the
        // gatherer keeps nothing in it but the last.
        std::vector<char> buffer(piece);
        for (std::size_t at = 0; at < text.size(); at += piece) {
          const std::size_t size = std::min(piece, text.size() - at);
          std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(at), size, buffer.begin());
          const std::string_view part(buffer.data(), size);
          if (last_told && at + piece >= text.size()) {
            gatherer.add_last(part);
          } else if (!gatherer.add(part)) {
            break;
          }
        }
        std::vector<profile::KeyValue> gathered(16);
        profile::read_values(gatherer.text(), "Permanent", keys, gathered);
        for (std::size_t i = 0; i < 16; ++i) {
          EXPECT_EQ(gathered[i].present, whole[i].present) << keys[i];
          EXPECT_EQ(gathered[i].value, whole[i].value) << keys[i];
        }
        EXPECT_LE(gatherer.text().size(), text.size());
      }
    }
  }
}

// A save streams the file through the edit: fed in pieces of any size (and no
// more once it says the section has ended), the edit's splice must make of
// the file exactly what the edit of the whole text makes, or nothing where
// that is nothing.
TEST(ProfileSectionEdit, SplicesWhatTheWholeTextsEditMakes) {
  std::vector<std::pair<std::string, std::string>> files;  // why, text
  for (const auto& sample : profile_samples("write")) files.emplace_back(sample.name, sample.text);
  for (const auto& sample : profile_samples("read")) files.emplace_back(sample.name, sample.text);
  files.emplace_back("empty", "");
  files.emplace_back("no section, a last line without a break", "[A]\r\nx=1");
  files.emplace_back("no section, a last line with a break", "[A]\r\nx=1\n");
  files.emplace_back("no section, one byte", "x");
  files.emplace_back("the section first, others after", "[Permanent]\r\nMemory0=1\r\n[B]\r\nMemory0=2\r\n");
  files.emplace_back("the section last, without a break", "[A]\r\nx=1\r\n[Permanent]\r\nMemory1=7");
  files.emplace_back("the header alone at the end", "[A]\r\nx=1\r\n[Permanent]");
  files.emplace_back("blank lines after the section", "[Permanent]\r\nMemory0=1\r\n\r\n\r\n[B]\r\n");
  files.emplace_back("CR and LF apart", "[A]\rx=1\n\r[Permanent]\rMemory0=1\r\n\n[B]\n");
  files.emplace_back("the section twice", "[Permanent]\r\nMemory0=9\r\n[B]\r\n[Permanent]\r\nMemory0=10\r\n");
  files.emplace_back("a long line first", std::string(5000, 'x') + "\r\n  [Permanent]  \r\nMemory2=2\r\n");
  files.emplace_back("every value already held", "[Permanent]\r\nMemory0=5\r\nMemory1=-2.5\r\n");
  const std::vector<std::vector<profile::KeyWrite>> write_sets = {
      {{"Memory0", "5"}, {"Memory1", "-2.5"}},
      {{"Memory0", "5"}, {"Memory7", "1E-5"}, {"memory2", "0.1"}},
      {},
  };
  for (const auto& [why, text] : files) {
    for (const auto& writes : write_sets) {
      const std::optional<std::string> whole = profile::edit_values(text, "Permanent", writes);
      for (const std::size_t piece : {1u, 2u, 3u, 7u, 64u, 100000u}) {
        SCOPED_TRACE(why + ", " + std::to_string(writes.size()) + " writes, pieces of " + std::to_string(piece));
        profile::SectionEdit edit("Permanent", writes);
        for (std::size_t at = 0; at < text.size() && edit.add(std::string_view(text).substr(at, piece)); at += piece) {
        }
        const std::optional<profile::FileSplice> splice = edit.finish();
        ASSERT_EQ(splice.has_value(), whole.has_value());
        if (!splice) continue;
        ASSERT_LE(splice->begin, splice->end);
        ASSERT_LE(splice->end, text.size());
        const auto begin = static_cast<std::size_t>(splice->begin), end = static_cast<std::size_t>(splice->end);
        EXPECT_EQ(text.substr(0, begin) + splice->text + text.substr(end), *whole);
      }
    }
  }
}

// UTF-16 with a mark is read and rewritten as UTF-16; other units than ASCII
// survive the round trip unchanged.
TEST(ProfileEncoding, Utf16FilesRoundTripAndEditAsText) {
  auto le = [](std::u16string_view units) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t u : units) bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    return bytes;
  };
  auto be = [](std::u16string_view units) {
    std::string bytes = "\xFE\xFF";
    for (const char16_t u : units) bytes += {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
    return bytes;
  };
  const std::u16string file =
      u"[Other]\r\nname=K\u00e4se \u20ac \U0001F600 \xD800 \xDC00 \xDBFF\r\n[Permanent]\r\nMemory0=1.5\r\n";
  const std::u16string edited =
      u"[Other]\r\nname=K\u00e4se \u20ac \U0001F600 \xD800 \xDC00 \xDBFF\r\n[Permanent]\r\nMemory0=2.5\r\n";
  for (const auto& encode : {+le, +be}) {
    SCOPED_TRACE(encode == +le ? "little-endian" : "big-endian");
    const std::string bytes = encode(file);
    const profile::Encoding encoding = profile::encoding_of(bytes);
    EXPECT_NE(encoding, profile::Encoding::bytes);
    const std::string text = profile::decode_text(bytes, encoding);
    EXPECT_EQ(profile::encode_text(text, encoding), bytes) << "a round trip changes nothing";
    EXPECT_EQ(read_text(text, "Permanent", "Memory0"), "1.5");
    const std::string written = apply(text, {"Permanent", "Memory0", "2.5"});
    EXPECT_EQ(profile::encode_text(written, encoding), encode(edited));
    EXPECT_EQ(profile::decode_text(bytes + "x", encoding), text) << "an odd last byte belongs to no unit";
  }
  EXPECT_EQ(profile::encoding_of("\xEF\xBB\xBF[Permanent]"), profile::Encoding::bytes) << "a UTF-8 mark is bytes";
  EXPECT_EQ(profile::encoding_of("\xFF"), profile::Encoding::bytes) << "half a mark";
}

// Windows reads a UTF-8 mark as bytes of the first line: an edit of the
// section whose only header it hides is made behind the mark, which goes.
TEST(ProfileEncoding, AMarkThatHidesTheSectionsOnlyHeaderIsLeftOutOfAnEdit) {
  const struct {
    std::string file;
    bool hides;
    std::string editable;
    const char* why;
  } cases[] = {
      {"\xEF\xBB\xBF[Permanent]\r\nMemory0=1\r\n", true, "[Permanent]\r\nMemory0=1\r\n", "Notepad's UTF-8"},
      {"\xEF\xBB\xBF [ permanent ] \r\nMemory0=1\r\n", true, " [ permanent ] \r\nMemory0=1\r\n",
       "the header as the service reads one"},
      {"\xEF\xBB\xBF[Permanent]\r\nMemory0=1\r\n[Permanent]\r\nMemory0=2\r\n", true,
       "\xEF\xBB\xBF[Permanent]\r\nMemory0=1\r\n[Permanent]\r\nMemory0=2\r\n",
       "a second header, which the service reads: the file stays"},
      {"\xEF\xBB\xBF[Other]\r\nx=1\r\n[Permanent]\r\nMemory0=1\r\n", false,
       "\xEF\xBB\xBF[Other]\r\nx=1\r\n[Permanent]\r\nMemory0=1\r\n", "the mark hides another section"},
      {"\xEF\xBB\xBF\r\n[Permanent]\r\nMemory0=1\r\n", false, "\xEF\xBB\xBF\r\n[Permanent]\r\nMemory0=1\r\n",
       "a line of its own: it hides nothing"},
      {"[Permanent]\r\nMemory0=1\r\n", false, "[Permanent]\r\nMemory0=1\r\n", "no mark"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(profile::mark_hides_header(c.file, "Permanent"), c.hides);
    EXPECT_EQ(profile::editable_text(c.file, "Permanent"), c.editable);
  }
}

}  // namespace
}  // namespace keepvault
