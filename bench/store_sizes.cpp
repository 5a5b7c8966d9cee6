// A bank's save and load through the plug-in at several file sizes, each
// beside the disk's floor, called in turn with it in the same repetition and
// directory: a copy of the file's size written, flushed and renamed over a
// file, with the directory flushed (the floor of a save that survives a
// power cut), and one read of the whole file into a buffer made beforehand
// (the floor of a load and of a save that changes nothing). Each file holds other sections before
// the bank's. Built natively (through the shared library) and for Win32
// (through Keepvault.dll beside it, under Wine).
//
// Usage:
//   store_sizes times REPETITIONS SIZE...   one line a measurement:
//       "repetition size operation microseconds-per-operation"
//   store_sizes peak SIZE                   the growth of the process's peak
//       memory over one changed save and one load of a file of SIZE bytes:
//       "peak size save-bytes load-bytes"
//   store_sizes calls                       one changed save, then one equal
//       save, each between two marker events named keepvault-mark-N, for
//       counting a Win32 save's wineserver requests in a +server trace

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
// psapi.h after windows.h, whose types it uses.
#include <psapi.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "keepvault/keepvault.h"
#endif

namespace {

constexpr std::size_t value_bytes = 10;

#if defined(_WIN32)
using CalculateCall = void __attribute__((regparm(3))) (*)(const void*, void*, void*);
CalculateCall calculate = nullptr;
constexpr char separator = '\\';

std::string program_directory() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string full(path, length);
  return full.substr(0, full.find_last_of('\\'));
}
#else
constexpr char separator = '/';

std::string program_directory() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  const std::string full(path, length > 0 ? static_cast<std::size_t>(length) : 0);
  return full.substr(0, full.find_last_of('/'));
}
#endif

const std::string data_directory = program_directory() + separator + "Data";
std::string in_data(const std::string& name) { return data_directory + separator + name; }

// --- Files, through the system's own calls ---

#if defined(_WIN32)
using Handle = HANDLE;

Handle open_for_writing(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}
bool write_all(Handle file, const char* bytes, std::size_t size) {
  DWORD put = 0;
  return WriteFile(file, bytes, static_cast<DWORD>(size), &put, nullptr) && put == size;
}
bool flush_and_close(Handle file) {
  const bool flushed = FlushFileBuffers(file) != FALSE;
  return CloseHandle(file) && flushed;
}
bool close_file(Handle file) { return CloseHandle(file) != FALSE; }
bool rename_over(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}
bool flush_directory() {
  const HANDLE directory = CreateFileA(data_directory.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(directory) != FALSE;
  return CloseHandle(directory) && flushed;
}
bool read_whole(const std::string& path, std::vector<char>& buffer) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  const bool done = ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) != FALSE;
  return CloseHandle(file) && done && got == buffer.size();
}
void make_data_directory() { CreateDirectoryA(data_directory.c_str(), nullptr); }
void remove_file(const std::string& path) { DeleteFileA(path.c_str()); }
void remove_data_directory() { RemoveDirectoryA(data_directory.c_str()); }
#else
using Handle = int;

Handle open_for_writing(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666); }
bool write_all(Handle file, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(file, bytes, size);
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}
bool flush_and_close(Handle file) {
  const bool flushed = ::fdatasync(file) == 0;
  return ::close(file) == 0 && flushed;
}
bool close_file(Handle file) { return ::close(file) == 0; }
bool rename_over(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }
bool flush_directory() {
  const int directory = ::open(data_directory.c_str(), O_RDONLY | O_DIRECTORY);
  const bool flushed = directory >= 0 && ::fsync(directory) == 0;
  return directory >= 0 && ::close(directory) == 0 && flushed;
}
bool read_whole(const std::string& path, std::vector<char>& buffer) {
  const int file = ::open(path.c_str(), O_RDONLY);
  if (file < 0) return false;
  std::size_t got = 0;
  for (ssize_t n = 1; n > 0 && got < buffer.size(); got += static_cast<std::size_t>(n > 0 ? n : 0)) {
    n = ::read(file, buffer.data() + got, buffer.size() - got);
    if (n < 0) break;
  }
  return ::close(file) == 0 && got == buffer.size();
}
void make_data_directory() { ::mkdir(data_directory.c_str(), 0777); }
void remove_file(const std::string& path) { ::unlink(path.c_str()); }
void remove_data_directory() { ::rmdir(data_directory.c_str()); }
#endif

// The process's peak memory so far, in bytes.
std::uint64_t peak_memory() {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
#else
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
#endif
}

// --- The plug-in ---

void put(unsigned char* vector, std::size_t i, long double v) {
  std::memcpy(vector + value_bytes * i, &v, value_bytes);
}

void call_calculate(const void* input, void* output, void* instance) {
#if defined(_WIN32)
  calculate(input, output, instance);
#else
  Calculate(input, output, instance);
#endif
}

// One instance of the component, saving or loading bank 1.
struct Instance {
  std::array<unsigned char, 18 * value_bytes> input{};
  std::array<unsigned char, 16 * value_bytes> output{};
  std::array<unsigned char, 101 * value_bytes> instance{};

  Instance() { put(instance.data(), 100, 1); }
  // Two sets of sixteen values, so that every save with the other set
  // changes every key.
  void set_inputs(int set) {
    for (std::size_t i = 0; i < 16; ++i) put(input.data(), i, (set + 1) * 1.1L / static_cast<long double>(i + 3));
  }
  void step(std::size_t strobe) {
    for (const std::size_t e : {16u, 17u}) put(input.data(), e, 5);
    for (const std::size_t e : {50u, 51u}) put(instance.data(), e, 5);
    put(input.data(), strobe, 0);
    call_calculate(input.data(), output.data(), instance.data());
  }
  void save() { step(16); }
  void load() { step(17); }
};

const std::string bank_file = in_data("Keepvault1.ini");

// A bank file of about `size` bytes: a section of notes, then the bank's,
// written a piece at a time so that this process never holds it whole.
bool make_bank_file(std::uint64_t size) {
  const Handle file = open_for_writing(bank_file);
  std::string piece = "[Notes]\r\n";
  std::uint64_t written = 0;
  bool done = true;
  for (long note = 0; written + piece.size() + 400 < size; ++note) {
    piece += "note" + std::to_string(note) + "=" + std::to_string(note * 7) + "\r\n";
    if (piece.size() >= 64 * 1024) {
      done &= write_all(file, piece.data(), piece.size());
      written += piece.size();
      piece.clear();
    }
  }
  piece += "[Permanent]\r\n";
  for (int i = 0; i < 16; ++i) piece += "Memory" + std::to_string(i) + "=0.366666666666667\r\n";
  done &= write_all(file, piece.data(), piece.size());
  return close_file(file) && done;
}

std::uint64_t file_size(const std::string& path) {
#if defined(_WIN32)
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes)) return 0;
  return (std::uint64_t{attributes.nFileSizeHigh} << 32) | attributes.nFileSizeLow;
#else
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
#endif
}

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Microseconds per call of each of two operations, called in turn, so that
// a drift in the disk's or the machine's speed falls on both alike: at least
// three calls each and two fifths of a second.
struct PairedTimes {
  double first;
  double second;
};
template <class First, class Second>
PairedTimes paired_times_of(First first, Second second) {
  const double start = seconds_now();
  double first_seconds = 0, second_seconds = 0;
  long calls = 0;
  do {
    const double before_first = seconds_now();
    first(calls);
    const double before_second = seconds_now();
    second(calls);
    const double after = seconds_now();
    first_seconds += before_second - before_first;
    second_seconds += after - before_second;
    ++calls;
  } while (calls < 3 || seconds_now() - start < 0.4);
  const double per_call = 1e6 / static_cast<double>(calls);
  return {first_seconds * per_call, second_seconds * per_call};
}

bool failed = false;

void times(int repetitions, const std::vector<std::uint64_t>& sizes) {
  for (int repetition = 1; repetition <= repetitions; ++repetition) {
    for (const std::uint64_t size : sizes) {
      if (!make_bank_file(size)) failed = true;
      const std::uint64_t actual = file_size(bank_file);
      const auto line = [&](const char* operation, double microseconds) {
        std::printf("%d %llu %s %.3f\n", repetition, static_cast<unsigned long long>(size), operation, microseconds);
      };
      Instance bank;
      // The floor: a copy of the file's size in the same directory.
      std::string bytes(static_cast<std::size_t>(actual), 'x');
      const std::string floor_file = in_data("Floor1.ini"), floor_copy = in_data("Floor1.ini.copy");
      const PairedTimes save = paired_times_of(
          [&](long call) {
            bank.set_inputs(static_cast<int>(call % 2));
            bank.save();
          },
          [&](long) {
            const Handle copy = open_for_writing(floor_copy);
            if (!write_all(copy, bytes.data(), bytes.size()) || !flush_and_close(copy) ||
                !rename_over(floor_copy, floor_file) || !flush_directory()) {
              failed = true;
            }
          });
      line("save", save.first);
      line("floor", save.second);
      bytes = std::string();
      bank.set_inputs(0);
      bank.save();
      std::vector<char> buffer(static_cast<std::size_t>(file_size(bank_file)));
      const auto read = [&](long) { failed |= !read_whole(bank_file, buffer); };
      const PairedTimes unchanged = paired_times_of([&](long) { bank.save(); }, read);
      line("unchanged", unchanged.first);
      line("unchanged-read", unchanged.second);
      const PairedTimes load = paired_times_of([&](long) { bank.load(); }, read);
      line("load", load.first);
      line("read", load.second);
      remove_file(floor_file);
      std::fflush(stdout);
    }
  }
}

void peak(std::uint64_t size) {
  if (!make_bank_file(size)) failed = true;
  Instance bank;
  bank.set_inputs(1);
  const std::uint64_t before_save = peak_memory();
  bank.save();
  const std::uint64_t after_save = peak_memory();
  bank.load();
  const std::uint64_t after_load = peak_memory();
  std::printf("peak %llu %llu %llu\n", static_cast<unsigned long long>(size),
              static_cast<unsigned long long>(after_save - before_save),
              static_cast<unsigned long long>(after_load - after_save));
}

#if defined(_WIN32)
void mark(int n) {
  const HANDLE event = CreateEventA(nullptr, FALSE, FALSE, ("keepvault-mark-" + std::to_string(n)).c_str());
  if (event != nullptr) CloseHandle(event);
}
#else
void mark(int) {}
#endif

void calls() {
  if (!make_bank_file(1000)) failed = true;
  Instance bank;
  bank.set_inputs(1);
  bank.save();  // the first, which loads what a save needs once
  bank.set_inputs(0);
  mark(1);
  bank.save();
  mark(2);
  bank.save();
  mark(3);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  const HMODULE plugin = LoadLibraryA((program_directory() + "\\Keepvault.dll").c_str());
  calculate =
      plugin ? reinterpret_cast<CalculateCall>(reinterpret_cast<void*>(GetProcAddress(plugin, "Calculate"))) : nullptr;
  if (calculate == nullptr) {
    std::fprintf(stderr, "no Keepvault.dll beside this program\n");
    return 2;
  }
#endif
  const std::string mode = argc > 1 ? argv[1] : "";
  make_data_directory();
  if (mode == "times" && argc > 3) {
    std::vector<std::uint64_t> sizes;
    for (int i = 3; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    times(std::atoi(argv[2]), sizes);
  } else if (mode == "peak" && argc == 3) {
    peak(std::strtoull(argv[2], nullptr, 10));
  } else if (mode == "calls") {
    calls();
  } else {
    std::fprintf(stderr, "usage: store_sizes times REPETITIONS SIZE... | peak SIZE | calls\n");
    return 2;
  }
  remove_file(bank_file);
  remove_file(bank_file + ".kvsave");
  remove_file(in_data("Keepvault.lock"));
  remove_data_directory();
  if (failed) std::fprintf(stderr, "an operation failed\n");
  return failed ? 1 : 0;
}
