/*
 * Loads the sample profiles of one kind from disk into memory. Each .ini file leads to its sibling
 * lists by a change of extension, and their lines are split into entries.
 */
#include "tests/support/profile_samples.h"

#include <algorithm>
#include <sstream>
#include <string_view>

#include "tests/support/files.h"

namespace keepvault::test {
namespace {

std::vector<ProfileEntry> profile_entries(const std::string& list) {
  std::vector<ProfileEntry> entries;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find('|');
    const std::size_t second = line.find('|', first + 1);
    // Only the first two bars split the line, so "a|b|c|d" gives section "a", key "b" and value
    // "c|d".
    entries.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
  return entries;
}

}  // namespace

std::filesystem::path profile_sample_directory(const char* kind) {
  return std::filesystem::path(KEEPVAULT_PROFILE_SAMPLES) / kind;
}

std::vector<ProfileSample> profile_samples(const char* kind) {
  const bool writes = std::string_view(kind) == "write";
  std::vector<ProfileSample> samples;
  for (const auto& item : std::filesystem::directory_iterator(profile_sample_directory(kind))) {
    const std::filesystem::path path = item.path();
    if (path.extension() != ".ini") continue;
    auto sibling = [&](const char* extension) {
      // A sibling that cannot be opened reads as empty text, which gives no entries.
      return read_file(std::filesystem::path(path).replace_extension(extension)).value_or("");
    };
    ProfileSample sample{path.stem().string(), read_file(path).value_or(""), {}, {}};
    sample.entries = profile_entries(sibling(writes ? ".writes" : ".expected"));
    if (writes) sample.expected_text = sibling(".expected");
    samples.push_back(std::move(sample));
  }
  // A directory iterator's order is unspecified; sorting makes the samples' order the same on
  // every run.
  std::ranges::sort(samples, {}, &ProfileSample::name);
  return samples;
}

}  // namespace keepvault::test
