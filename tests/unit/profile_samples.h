#pragma once
// The sample profile files of tests/data/profile: read/NAME.ini with the reads
// it must answer in NAME.expected, and write/NAME.ini with the writes of
// NAME.writes and the file they must leave in NAME.expected. Each list file
// holds one "section|key|value" a line; the value runs to the end of the line.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Beside this header's own directory; a path without a drive also works under
// Wine, whose current drive maps the Linux root.
inline std::filesystem::path profile_sample_directory(const char* kind) {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "profile" / kind;
}

inline std::vector<ProfileEntry> profile_entries(const std::string& list) {
  std::vector<ProfileEntry> entries;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find('|');
    const std::size_t second = line.find('|', first + 1);
    entries.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1),
                       line.substr(second + 1)});
  }
  return entries;
}

// kind "read": entries from NAME.expected; kind "write": entries from
// NAME.writes and the expected file from NAME.expected. Sorted by name.
inline std::vector<ProfileSample> profile_samples(const char* kind) {
  const bool writes = std::string_view(kind) == "write";
  std::vector<ProfileSample> samples;
  for (const auto& item : std::filesystem::directory_iterator(profile_sample_directory(kind))) {
    const std::filesystem::path path = item.path();
    if (path.extension() != ".ini") continue;
    auto sibling = [&](const char* extension) {
      return file_bytes(std::filesystem::path(path).replace_extension(extension));
    };
    ProfileSample sample{path.stem().string(), file_bytes(path), {}, {}};
    sample.entries = profile_entries(sibling(writes ? ".writes" : ".expected"));
    if (writes) sample.expected_text = sibling(".expected");
    samples.push_back(std::move(sample));
  }
  std::ranges::sort(samples, {}, &ProfileSample::name);
  return samples;
}

}  // namespace keepvault::test
