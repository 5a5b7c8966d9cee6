// A bank's save and load through the shared library's Calculate, on a real
// file in the Data directory beside this program, and beside them, in the
// same run and directory, the disk's own floor: what any save that survives a
// power cut must do (write a copy, fdatasync it, rename it over the file,
// fsync the directory) and one read of the file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "keepvault/keepvault.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t value_bytes = 10;

fs::path data_directory() { return fs::read_symlink("/proc/self/exe").parent_path() / "Data"; }

void put(unsigned char* vector, std::size_t i, long double v) {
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
  void step(std::size_t strobe) {
    put(input.data(), 16, 5);
    put(input.data(), 17, 5);
    put(instance.data(), 50, 5);
    put(instance.data(), 51, 5);
    put(input.data(), strobe, 0);
    Calculate(input.data(), output.data(), instance.data());
  }
  void save() { step(16); }
  void load() { step(17); }
};

// The Data directory for the run, removed at its end.
class Data {
 public:
  Data() { fs::create_directories(data_directory()); }
  ~Data() { fs::remove_all(data_directory()); }
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;
};

void BankSaveChanged(benchmark::State& state) {
  const Data data;
  Instance bank(1);
  int set = 0;
  for (auto _ : state) {
    bank.set_inputs(set ^= 1);
    bank.save();
  }
}
BENCHMARK(BankSaveChanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BankSaveEqual(benchmark::State& state) {
  const Data data;
  Instance bank(1);
  bank.set_inputs(0);
  bank.save();
  for (auto _ : state) bank.save();
}
BENCHMARK(BankSaveEqual)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BankLoad(benchmark::State& state) {
  const Data data;
  Instance bank(1);
  bank.set_inputs(0);
  bank.save();
  for (auto _ : state) {
    bank.load();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BankLoad)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A hand-edited bank file: 100,000 other keys in a section before the bank's
// (1.8 MB).
fs::path write_large_file() {
  const fs::path path = data_directory() / "Keepvault2.ini";
  std::ofstream file(path, std::ios::binary);
  file << "[Notes]\r\n";
  for (int i = 0; i < 100'000; ++i) file << "note" << i << "=" << i * 7 << "\r\n";
  file << "[Permanent]\r\n";
  for (int i = 0; i < 16; ++i) file << "Memory" << i << "=" << i << ".5\r\n";
  return path;
}

void BankLoadLargeFile(benchmark::State& state) {
  const Data data;
  write_large_file();
  Instance bank(2);
  for (auto _ : state) {
    bank.load();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BankLoadLargeFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

// --- The disk's floor, on a file of a bank's size in the same directory ---

std::string bank_sized_text() {
  std::string text = "[Permanent]\r\n";
  for (int i = 0; i < 16; ++i) text += "Memory" + std::to_string(i) + "=0.366666666666667\r\n";
  return text;
}

void FloorWriteFlushRename(benchmark::State& state) {
  const Data data;
  const std::string text = bank_sized_text();
  const fs::path file = data_directory() / "Keepvault1.ini";
  const fs::path copy = data_directory() / "Keepvault1.ini.copy";
  const int directory = ::open(data_directory().c_str(), O_RDONLY | O_DIRECTORY);
  for (auto _ : state) {
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                      ::fdatasync(fd) == 0 && ::close(fd) == 0 && ::rename(copy.c_str(), file.c_str()) == 0 &&
                      ::fsync(directory) == 0;
    if (!done) state.SkipWithError("the floor's save failed");
  }
  ::close(directory);
}
BENCHMARK(FloorWriteFlushRename)->Unit(benchmark::kMicrosecond)->UseRealTime();

void read_file_once(benchmark::State& state, const fs::path& file, std::size_t size) {
  std::string buffer(size, '\0');
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
    ::close(fd);
  }
}

void FloorRead(benchmark::State& state) {
  const Data data;
  const fs::path file = data_directory() / "Keepvault1.ini";
  std::ofstream(file, std::ios::binary) << bank_sized_text();
  read_file_once(state, file, bank_sized_text().size());
}
BENCHMARK(FloorRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

void FloorReadLargeFile(benchmark::State& state) {
  const Data data;
  const fs::path file = write_large_file();
  read_file_once(state, file, fs::file_size(file));
}
BENCHMARK(FloorReadLargeFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
