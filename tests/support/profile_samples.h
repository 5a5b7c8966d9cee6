#pragma once
// The sample profile files of tests/data/profile: read/NAME.ini with the reads
// it must answer in NAME.expected, and write/NAME.ini with the writes of
// NAME.writes and the file they must leave in NAME.expected. Each list file
// holds one "section|key|value" a line; the value runs to the end of the line.

#include <filesystem>
#include <string>
#include <vector>

namespace keepvault::test {

struct ProfileEntry {
  std::string section;
  std::string key;
  std::string value;
};

struct ProfileSample {
  std::string name;
  std::string text;                   // NAME.ini
  std::vector<ProfileEntry> entries;  // the reads or the writes
  std::string expected_text;          // the file after the writes
};

// tests/data/profile/KIND by its absolute path, which without a drive also
// works under Wine, whose current drive maps the Linux root.
std::filesystem::path profile_sample_directory(const char* kind);

// kind "read": entries from NAME.expected; kind "write": entries from
// NAME.writes and the expected file from NAME.expected. Sorted by name.
std::vector<ProfileSample> profile_samples(const char* kind);

}  // namespace keepvault::test
