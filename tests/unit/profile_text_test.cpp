// The profile engine over memory: the sample files of tests/data/profile and
// the cases that need values too long for a sample.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/posix/profile_lines.h"
#include "platform/posix/profile_text.h"
#include "unit/profile_samples.h"

namespace keepvault {
namespace {

using test::profile_samples;

std::string read(std::string_view text, std::string_view section, std::string_view key) {
  std::array<char, platform::profile_value_capacity> value;
  value.fill('#');
  const std::size_t length = profile::read_value(text, section, key, value);
  EXPECT_EQ(value[length], '\0');
  return {value.data(), length};
}

TEST(ProfileRead, AnswersEverySampleAsTheServiceDoes) {
  const auto samples = profile_samples("read");
  ASSERT_FALSE(samples.empty()) << test::profile_sample_directory("read");
  for (const auto& sample : samples) {
    for (const auto& query : sample.entries) {
      EXPECT_EQ(read(sample.text, query.section, query.key), query.value)
          << sample.name << ": [" << query.section << "] " << query.key;
    }
  }
}

TEST(ProfileRead, MissingFileSectionOrKeyGivesTheEmptyText) {
  EXPECT_EQ(read("", "Permanent", "Memory0"), "");
  EXPECT_EQ(read("[Other]\r\nMemory0=1\r\n", "Permanent", "Memory0"), "");
  EXPECT_EQ(read("[Permanent]\r\nMemory1=1\r\n", "Permanent", "Memory0"), "");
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
    EXPECT_EQ(read("[S]\r\nk=" + value + "\r\n", "S", "k"), std::string(c.expected, 'x'))
        << c.length << (c.quoted ? " quoted: " : ": ") << c.why;
  }
}

std::string apply(std::string text, const test::ProfileEntry& write) {
  if (auto edited = profile::edit_text(text, write.section, write.key, write.value)) {
    text = std::move(*edited);
  }
  return text;
}

TEST(ProfileEdit, LeavesEverySampleAsWindowsEditsIt) {
  const auto samples = profile_samples("write");
  ASSERT_FALSE(samples.empty()) << test::profile_sample_directory("write");
  for (const auto& sample : samples) {
    std::string text = sample.text;
    for (const auto& write : sample.entries) {
      text = apply(text, write);
      // Whatever the file looked like, the key now reads back as written.
      EXPECT_EQ(read(text, write.section, write.key), profile::trim_blanks(write.value))
          << sample.name << ": " << write.key << " after its write";
    }
    EXPECT_EQ(text, sample.expected_text) << sample.name;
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
    EXPECT_EQ(profile::edit_text(c.text, "Permanent", c.key, c.value).has_value(), c.changes)
        << c.why;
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

}  // namespace
}  // namespace keepvault
