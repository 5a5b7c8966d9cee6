// The profile engine against Wine's kernel32 on the same files: files that the
// service itself writes must come out byte for byte the same after any
// sequence of the store's writes; hand-made files must read the same, and
// where Wine's rewrite of a hand-made file differs from the in-place edit that
// Windows makes, the difference is listed below with its reason.

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "profile/profile_encoding.h"
#include "profile/profile_text.h"
#include "tests/support/files.h"
#include "tests/support/profile_samples.h"

namespace keepvault {
namespace {

namespace fs = std::filesystem;
using test::ProfileEntry;
using test::read_file;
using test::write_file;

std::string wine_read(const fs::path& file, const std::string& section, const std::string& key) {
  std::array<char, profile::value_text_capacity + 1> value{};
  const DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value.data(),
                                                static_cast<DWORD>(value.size()), file.string().c_str());
  return {value.data(), length};
}

bool wine_write(const fs::path& file, const ProfileEntry& write) {
  return WritePrivateProfileStringA(write.section.c_str(), write.key.c_str(), write.value.c_str(),
                                    file.string().c_str()) != 0;
}

std::string engine_read(std::string_view text, const std::string& section, const std::string& key) {
  const std::string_view name = key;
  profile::KeyValue value;
  profile::read_values(text, section, std::span(&name, 1), std::span(&value, 1));
  return std::string(value.value);
}

std::string engine_write(std::string text, const ProfileEntry& write) {
  const profile::KeyWrite edit{write.key, write.value};
  if (auto edited = profile::edit_values(text, write.section, std::span(&edit, 1))) text = std::move(*edited);
  return text;
}

std::string store_key(std::size_t index) { return "Memory" + std::to_string(index); }

class ProfileDifferential : public ::testing::Test {
 protected:
  // A new name for every file: Wine caches the files it has read.
  fs::path fresh_file() {
    fs::path file = directory_.path() / std::to_string(files_++);
    return file += ".ini";
  }

  test::TemporaryDirectory directory_{"keepvault-profile"};
  int files_ = 0;
};

// Start files, each made by the service from these writes (a null value
// deletes the key, which is how the service leaves a section without keys).
struct StartFile {
  const char* name;
  std::vector<std::pair<ProfileEntry, bool>> writes;  // entry, whether to delete it
};

std::vector<StartFile> start_files() {
  return {
      {"no file", {}},
      {"the section alone", {{{"Permanent", "Memory0", "1"}, false}, {{"Permanent", "Memory0", ""}, true}}},
      {"other sections only", {{{"Before", "a", "1"}, false}, {{"After", "b", "2"}, false}}},
      {"the section in the middle",
       {{{"Before", "a", "1"}, false}, {{"Permanent", "Memory7", "7"}, false}, {{"After", "Memory7", "2"}, false}}},
      {"other keys among the sixteen",
       {{{"Permanent", "Memory2", "2"}, false},
        {{"Permanent", "Note", "kept"}, false},
        {{"Permanent", "Memory16", "16"}, false},
        {{"Permanent", "Memory10", "10"}, false},
        {{"Permanent", "memory1x", "x"}, false},
        {{"Other", "Memory1", "1"}, false}}},
  };
}

// The store's saves: the sixteen keys, the keys before one whose conversion
// trapped, or a single key (as kvbank sets one), with values drawn from a
// small set so that many writes meet the value already stored. The service
// takes each save key by key, the engine in one edit.
std::vector<std::vector<ProfileEntry>> store_saves(std::mt19937& random) {
  static const std::array<const char*, 6> values = {
      "0", "1,5", "-2,2250738585072E-308", "1,79769313486232E308", "-0", "123456789012345678,9"};
  std::uniform_int_distribution<std::size_t> value(0, values.size() - 1);
  std::uniform_int_distribution<std::size_t> key(0, 15);
  std::vector<std::vector<ProfileEntry>> saves;
  for (int save = 0; save < 6; ++save) {
    std::vector<ProfileEntry>& writes = saves.emplace_back();
    const std::size_t end = random() % 3 == 0 ? 15 : random() % 2 == 0 ? key(random) : 0;
    const std::size_t first = end == 0 ? key(random) : 0;
    for (std::size_t i = first; i <= std::max(first, end); ++i) {
      writes.push_back({"Permanent", store_key(i), values[value(random)]});
    }
  }
  return saves;
}

std::string engine_save(const std::string& file, const std::vector<ProfileEntry>& writes) {
  const profile::Encoding encoding = profile::encoding_of(file);
  std::string text = encoding == profile::Encoding::bytes ? file : profile::decode_text(file, encoding);
  std::vector<profile::KeyWrite> edits;
  for (const ProfileEntry& write : writes) edits.push_back({write.key, write.value});
  if (auto edited = profile::edit_values(text, "Permanent", edits)) text = std::move(*edited);
  return profile::encode_text(text, encoding);
}

std::string engine_read_file(const std::string& file, const std::string& key) {
  const profile::Encoding encoding = profile::encoding_of(file);
  return engine_read(encoding == profile::Encoding::bytes ? file : profile::decode_text(file, encoding), "Permanent",
                     key);
}

// Runs the store's saves through Wine and through the engine on one file;
// both must leave the same bytes after each save and read the same keys.
void expect_saves_alike(const fs::path& file, std::mt19937& random, const std::string& what) {
  std::string text = read_file(file).value_or("");
  for (const auto& save : store_saves(random)) {
    for (const ProfileEntry& write : save) ASSERT_TRUE(wine_write(file, write));
    text = engine_save(text, save);
    ASSERT_EQ(text, read_file(file)) << what << ", after a save from " << save.front().key << " to " << save.back().key;
  }
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(engine_read_file(text, store_key(i)), wine_read(file, "Permanent", store_key(i)))
        << what << ", " << store_key(i);
  }
}

TEST_F(ProfileDifferential, StoreWritesOnServiceFilesGiveTheSameBytes) {
  std::mt19937 random(5);
  for (const StartFile& start : start_files()) {
    for (int sequence = 0; sequence < 12; ++sequence) {
      const fs::path file = fresh_file();
      for (const auto& [write, remove] : start.writes) {
        EXPECT_NE(WritePrivateProfileStringA(write.section.c_str(), write.key.c_str(),
                                             remove ? nullptr : write.value.c_str(), file.string().c_str()),
                  0)
            << start.name << ": the service refuses [" << write.section << "] " << write.key;
      }
      expect_saves_alike(file, random, std::string(start.name) + ", sequence " + std::to_string(sequence));
    }
  }
}

// UTF-16 files with a byte order mark in the service's own layout, other
// sections holding text beyond ASCII: the service reads and rewrites them as
// UTF-16, and so must the engine.
TEST_F(ProfileDifferential, Utf16FilesReadAndSaveAlike) {
  const std::u16string start =
      u"[Before]\r\nname=K\u00e4se \u20ac \U0001F600\r\n[Permanent]\r\n"
      u"Memory0=1,5\r\nNote=\u00df\r\nMemory3=7\r\n[After]\r\nb=\u00fc\r\n";
  std::mt19937 random(16);
  for (const bool little_endian : {true, false}) {
    std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t unit : start) {
      const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      bytes += little_endian ? std::string{low, high} : std::string{high, low};
    }
    for (int sequence = 0; sequence < 4; ++sequence) {
      const fs::path file = fresh_file();
      write_file(file, bytes);
      EXPECT_EQ(engine_read_file(bytes, "Memory3"), "7");
      EXPECT_EQ(wine_read(file, "Permanent", "Memory3"), "7");
      expect_saves_alike(file, random, little_endian ? "UTF-16 LE" : "UTF-16 BE");
    }
  }
}

// Reads where Wine is known to answer otherwise than Windows, which the
// engine follows.
const std::set<std::pair<std::string, std::string>> wine_read_differences = {
    // Wine honours a UTF-8 byte order mark; Windows reads it as part of the
    // first line, which then is no section header.
    {"utf8_bom", "Permanent|Memory0"},
};

TEST_F(ProfileDifferential, HandMadeFilesReadTheSame) {
  for (const auto& sample : test::profile_samples("read")) {
    const fs::path file = fresh_file();
    write_file(file, sample.text);
    for (const ProfileEntry& query : sample.entries) {
      const std::string ours = engine_read(sample.text, query.section, query.key);
      const std::string wines = wine_read(file, query.section, query.key);
      if (wine_read_differences.contains({sample.name, query.section + "|" + query.key})) {
        EXPECT_NE(ours, wines) << sample.name << ": listed as a difference, but Wine agrees";
      } else {
        EXPECT_EQ(ours, wines) << sample.name << ": [" << query.section << "] " << query.key;
      }
    }
  }
}

TEST_F(ProfileDifferential, LongValuesAreCutTheSame) {
  for (const std::size_t length : {2045u, 2046u, 2047u, 2048u, 2049u, 3000u}) {
    for (const bool quoted : {false, true}) {
      const std::string quote = quoted ? "'" : "";
      std::string text = "[S]\r\nk=";
      text.append(quote).append(length, 'v').append(quote).append("\r\n");
      const fs::path file = fresh_file();
      write_file(file, text);
      EXPECT_EQ(engine_read(text, "S", "k"), wine_read(file, "S", "k")) << length << (quoted ? " quoted" : "");
    }
  }
}

// Hand-made files where Wine's write differs from Windows' in-place edit.
// Wine rebuilds the whole file from its parse; Windows changes only the
// key's line or adds one, which is what the engine does.
const std::set<std::string> wine_write_differences = {
    "replace_keeps_other_bytes",          // Wine drops blank lines and blanks around "="
    "missing_key_after_last_key",         // Wine drops the blank lines and the blanks of "other"
    "missing_key_lf_file",                // Wine rewrites every line break as CR LF
    "missing_key_cr_file",                // Wine rewrites every line break as CR LF
    "missing_section_after_blank_lines",  // Wine drops the blank line before the new section
    "equal_value",                        // Wine's rewrite for Memory1 also drops Memory0's blanks
    "utf8_bom",                           // Wine honours the mark and finds the section
    "value_with_blanks",                  // Wine's rewrite for Memory1 drops Memory0's trailing blanks
};

TEST_F(ProfileDifferential, HandMadeFilesWriteAsWindowsDoes) {
  for (const auto& sample : test::profile_samples("write")) {
    const fs::path file = fresh_file();
    write_file(file, sample.text);
    std::string text = sample.text;
    for (const ProfileEntry& write : sample.entries) {
      EXPECT_TRUE(wine_write(file, write)) << sample.name << ": the service refuses " << write.key;
      text = engine_write(text, write);
    }
    const std::string wines = read_file(file).value_or("");
    if (wine_write_differences.contains(sample.name)) {
      EXPECT_NE(text, wines) << sample.name << ": listed as a difference, but Wine agrees";
      // Both still hold the written values.
      for (const ProfileEntry& write : sample.entries) {
        if (sample.name == "utf8_bom") break;  // Wine's file has the key under its section
        EXPECT_EQ(engine_read(text, write.section, write.key), wine_read(file, write.section, write.key))
            << sample.name << ": " << write.key;
      }
    } else {
      EXPECT_EQ(text, wines) << sample.name;
    }
  }
}

}  // namespace
}  // namespace keepvault
