// The POSIX profile service on a real file: a bank's save of sixteen keys
// with changed values and with the values already stored, and its load.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// Texts as a save writes them, of two sets so that every save changes each key.
std::string value_text(int set, int key) {
  // Key 3 gives "3,123456789012E+103" in set 0 and "1003,123456789012E+103" in set 1, so the two
  // sets differ in length as well as in content.
  return std::to_string(set * 1000 + key) + ",123456789012E+" + std::to_string(100 + key);
}

// Owns a temporary directory holding one bank file. Keys and values are built once in the
// constructor, which keeps string formatting out of the timed loops.
class BankFile {
 public:
  BankFile() {
    std::string pattern = (fs::temp_directory_path() / "keepvault-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, so directory_ can be taken from it only
    // after this call.
    if (::mkdtemp(pattern.data()) == nullptr) throw fs::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
    directory_ = pattern;
    path_ = (directory_ / "Keepvault1.ini").string();
    for (int key = 0; key < 16; ++key) {
      keys_[static_cast<std::size_t>(key)] = "Memory" + std::to_string(key);
      for (int set = 0; set < 2; ++set) values_[static_cast<std::size_t>(set)][static_cast<std::size_t>(key)] = value_text(set, key);
    }
    // Set 0 is stored before any timing: loads then have keys to find, and a later save(0) writes
    // equal values.
    save(0);
  }
  // A copy's destructor would remove the directory that the other object still uses.
  BankFile(const BankFile&) = delete;
  BankFile& operator=(const BankFile&) = delete;
  ~BankFile() { fs::remove_all(directory_); }

  bool save(int set) const {
    bool written = true;
    for (std::size_t key = 0; key < 16; ++key) {
      // The &= does not short-circuit, so a failed write still leaves a save at sixteen calls.
      written &= keepvault::platform::write_profile_string(
          "Permanent", keys_[key].c_str(), values_[static_cast<std::size_t>(set)][key].c_str(), path_.c_str());
    }
    return written;
  }
  std::size_t load() const {
    std::array<char, keepvault::platform::profile_value_capacity> value;
    std::size_t total = 0;
    for (const std::string& key : keys_) {
      // The sum makes the result depend on each read.
      total += keepvault::platform::read_profile_string("Permanent", key.c_str(), value, path_.c_str());
    }
    return total;
  }

 private:
  fs::path directory_;
  std::string path_;
  std::array<std::string, 16> keys_;
  std::array<std::array<std::string, 16>, 2> values_;
};

void ProfileSaveChanged(benchmark::State& state) {
  const BankFile file;
  int set = 0;
  for (auto _ : state) {
    // Flipped before the save, so the first pass writes set 1 over the constructor's set 0.
    set ^= 1;
    if (!file.save(set)) state.SkipWithError("a write failed");
  }
}
BENCHMARK(ProfileSaveChanged)->Unit(benchmark::kMicrosecond);

void ProfileSaveEqual(benchmark::State& state) {
  const BankFile file;
  for (auto _ : state) {
    if (!file.save(0)) state.SkipWithError("a write failed");
  }
}
BENCHMARK(ProfileSaveEqual)->Unit(benchmark::kMicrosecond);

void ProfileLoad(benchmark::State& state) {
  const BankFile file;
  for (auto _ : state) benchmark::DoNotOptimize(file.load());
}
BENCHMARK(ProfileLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
