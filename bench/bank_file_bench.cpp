// A bank's save and load through the shared library's Calculate, on a real
// file in the Data directory beside this program, and beside them, in the
// same run and directory, the disk's own floor: what any save that survives a
// power cut must do (write a copy, fdatasync it, rename it over the file,
// fsync the directory) and one read of the file.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bank_instance.h"
#include "platform/save_protocol.h"

namespace {

namespace fs = std::filesystem;
using keepvault::bench::bank_sized_text;
using keepvault::bench::data_directory;
using keepvault::bench::floor_save;
using keepvault::bench::Instance;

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

void FloorWriteFlushRename(benchmark::State& state) {
  const Data data;
  const std::string text = bank_sized_text();
  const fs::path file = data_directory() / "Keepvault1.ini";
  const fs::path copy = data_directory() / "Keepvault1.ini.copy";
  const int directory = ::open(data_directory().c_str(), O_RDONLY | O_DIRECTORY);
  for (auto _ : state) {
    if (!floor_save(directory, copy, file, text)) state.SkipWithError("the floor's save failed");
  }
  ::close(directory);
}
BENCHMARK(FloorWriteFlushRename)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What the protocol adds to a save: the bank's lock taken and let go (the
// lock file opened, checked, its byte locked, closed) and the directory
// listed for copies of dead saves, as a save makes those calls.
void SaveLockTakenAndReleased(benchmark::State& state) {
  const Data data;
  const int directory = ::open(data_directory().c_str(), O_RDONLY | O_DIRECTORY);
  struct flock byte {};
  byte.l_type = F_WRLCK;
  byte.l_whence = SEEK_SET;
  byte.l_start = static_cast<off_t>(keepvault::platform::save_protocol::lock_offset("Keepvault1.ini"));
  byte.l_len = 1;
  const std::string lock_file(keepvault::platform::save_protocol::lock_file_name);
  ::close(::openat(directory, lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  for (auto _ : state) {
    const int fd = ::openat(directory, lock_file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || ::fcntl(fd, F_OFD_SETLK, &byte) != 0 || ::close(fd) != 0) {
      state.SkipWithError("the lock could not be taken");
    }
  }
  ::close(directory);
}
BENCHMARK(SaveLockTakenAndReleased)->Unit(benchmark::kMicrosecond)->UseRealTime();

void SaveCopiesListed(benchmark::State& state) {
  const Data data;
  std::ofstream(data_directory() / "Keepvault1.ini", std::ios::binary) << bank_sized_text();
  std::ofstream(data_directory() / "Keepvault.lock", std::ios::binary);
  const int directory = ::open(data_directory().c_str(), O_RDONLY | O_DIRECTORY);
  for (auto _ : state) {
    DIR* const entries = ::fdopendir(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (const dirent* entry = ::readdir(entries)) benchmark::DoNotOptimize(entry);
    ::closedir(entries);
  }
  ::close(directory);
}
BENCHMARK(SaveCopiesListed)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
