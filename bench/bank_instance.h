#pragma once
// What the store's benchmarks share: an instance of the component saving or
// loading a bank through the shared library's Calculate, in the Data
// directory beside the program, and the disk's floor for a save (a copy
// written, fdatasync'ed, renamed over the file, the directory fsync'ed).

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "keepvault/keepvault.h"

namespace keepvault::bench {

inline constexpr std::size_t value_bytes = 10;

inline std::filesystem::path data_directory() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Data";
}

inline void put(unsigned char* vector, std::size_t i, long double v) {
  std::memcpy(vector + value_bytes * i, &v, value_bytes);
}

// One instance of the component, saving or loading bank `bank`.
struct Instance {
  std::array<unsigned char, 18 * value_bytes> input{};
  std::array<unsigned char, 16 * value_bytes> output{};
  std::array<unsigned char, 101 * value_bytes> instance{};

  explicit Instance(int bank) { put(instance.data(), 100, bank); }
  // Sixteen values of the kind a circuit holds, of two sets so that every
  // save with a new set changes every key.
  void set_inputs(int set) {
    for (std::size_t i = 0; i < 16; ++i) put(input.data(), i, (set + 1) * 1.1L / static_cast<long double>(i + 3));
  }
  // /WR or /RD falls at this step: high before, low now.
  void arm(std::size_t strobe) {
    put(input.data(), 16, 5);
    put(input.data(), 17, 5);
    put(instance.data(), 50, 5);
    put(instance.data(), 51, 5);
    put(input.data(), strobe, 0);
  }
  void step(std::size_t strobe) {
    arm(strobe);
    Calculate(input.data(), output.data(), instance.data());
  }
  void save() { step(16); }
  void load() { step(17); }
  // A save that tells whether it was done.
  bool saved() {
    arm(16);
    return KeepvaultCalculateStatus(input.data(), output.data(), instance.data(), nullptr) == KEEPVAULT_STEP_DONE;
  }
};

// A bank file's text, of a bank's size.
inline std::string bank_sized_text() {
  std::string text = "[Permanent]\r\n";
  for (int i = 0; i < 16; ++i) text += "Memory" + std::to_string(i) + "=0.366666666666667\r\n";
  return text;
}

// What any save that survives a power cut must do: `text` written to `copy`,
// flushed, renamed over `file`, and `directory` flushed. False on a failure.
inline bool floor_save(int directory, const std::filesystem::path& copy, const std::filesystem::path& file,
                       const std::string& text) {
  const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fdatasync(fd) == 0 &&
         ::close(fd) == 0 && ::rename(copy.c_str(), file.c_str()) == 0 && ::fsync(directory) == 0;
}

}  // namespace keepvault::bench
