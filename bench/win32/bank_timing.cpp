// Times, under Wine, a bank's save and load through Keepvault.dll beside
// this program, and in the same run and directory the references: the same
// sixteen keys saved through kernel32's profile calls, and the disk's own
// floor through kernel32 (a copy written, flushed and moved over the file
// with its directory flushed; one read of the file). Prints one
// "name microseconds-per-operation iterations" line per measurement.
// Usage: bank_timing

#include <windows.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The x87 extended format has ten significant bytes, while a long double is padded to a larger
// size in memory, so strides and copies use this and not sizeof.
constexpr std::size_t value_bytes = 10;
using Calculate = void __attribute__((regparm(3))) (*)(const void*, void*, void*);

std::string directory_of_program() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string directory(path, length);
  return directory.substr(0, directory.find_last_of('\\') + 1);
}

// Writes element i at byte 10 * i, so element 16 fills bytes 160 to 169 and the padding of v never
// reaches element 17.
void put(unsigned char* vector, std::size_t i, long double v) {
  std::memcpy(vector + value_bytes * i, &v, value_bytes);
}

// One instance of the component, as bank_file_bench.cpp steps it natively.
struct Instance {
  Calculate calculate;
  // Elements 0 to 15 are the values to save; 16 and 17 are the strobes that start a save and a
  // load.
  std::array<unsigned char, 18 * value_bytes> input{};
  std::array<unsigned char, 16 * value_bytes> output{};
  // The bank number is element 100, so the array has to hold 101.
  std::array<unsigned char, 101 * value_bytes> instance{};

  Instance(Calculate c, int bank) : calculate(c) { put(instance.data(), 100, bank); }
  // Every value differs between two sets: element 0 is 1.1/3 in set 0 and 2.2/3 in set 1.
  void set_inputs(int set) {
    for (std::size_t i = 0; i < 16; ++i) put(input.data(), i, (set + 1) * 1.1L / static_cast<long double>(i + 3));
  }
  // Makes one falling edge in a single call. Elements 50 and 51 of the instance hold the previous
  // step's strobe levels; setting them high here stands in for a separate step with the strobes
  // high, which would otherwise be timed too.
  void step(std::size_t strobe) {
    for (std::size_t e : {16u, 17u}) put(input.data(), e, 5);
    for (std::size_t e : {50u, 51u}) put(instance.data(), e, 5);
    // 16 saves and 17 loads; the other strobe stays high, so only one of the two operations runs.
    put(input.data(), strobe, 0);
    calculate(input.data(), output.data(), instance.data());
  }
};

// The texts a save of set `set` writes, as the plug-in formats them.
std::string value_text(int set, std::size_t key) {
  char text[32];
  // Fifteen significant digits: set 0, key 0 gives 0.366666666666667.
  std::snprintf(text, sizeof text, "%.15g", (set + 1) * 1.1 / static_cast<double>(key + 3));
  return text;
}

double seconds_now() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Runs `operation` for at least half a second and prints its mean time.
template <typename Operation>
bool report(const char* name, Operation operation) {
  // The operation runs at least once and receives its iteration index, which callers use to
  // alternate inputs. A failure doesn't stop the loop, but it makes the result false. The clock
  // reading after each iteration is part of the mean.
  const double start = seconds_now();
  long iterations = 0;
  bool succeeded = true;
  do {
    succeeded &= operation(iterations);
    ++iterations;
  } while (seconds_now() - start < 0.5);
  const double elapsed = seconds_now() - start;
  // Seconds become microseconds per iteration: 0.5 s over 1000 iterations prints 500.000.
  std::printf("%s %.3f %ld\n", name, elapsed * 1e6 / static_cast<double>(iterations), iterations);
  return succeeded;
}

bool write_file(const std::string& path, const std::string& bytes, DWORD flags = 0) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, flags, nullptr);
  DWORD put_bytes = 0;
  // A short write counts as a failure, and the flush puts the cost of reaching the disk into the
  // time.
  const bool done = file != INVALID_HANDLE_VALUE &&
                    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put_bytes, nullptr) &&
                    put_bytes == bytes.size() && FlushFileBuffers(file);
  // CloseHandle stands first so that a failed write doesn't skip it.
  return CloseHandle(file) && done;
}

// Reads at most buffer.size() bytes in one call, so the caller sizes the buffer to the file
// beforehand, outside the timing. Reading zero bytes succeeds at the end of a file, hence the
// check of got.
bool read_once(const std::string& path, std::string& buffer) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  DWORD got = 0;
  const bool done =
      file != INVALID_HANDLE_VALUE && ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
  return CloseHandle(file) && done && got > 0;
}

std::string large_file() {
  std::string text = "[Notes]\r\n";
  // These 100,000 lines precede the [Permanent] section, so its keys lie at the very end of the
  // file.
  for (int i = 0; i < 100'000; ++i) text += "note" + std::to_string(i) + "=" + std::to_string(i * 7) + "\r\n";
  text += "[Permanent]\r\n";
  for (int i = 0; i < 16; ++i) text += "Memory" + std::to_string(i) + "=" + std::to_string(i) + ".5\r\n";
  return text;
}

}  // namespace

int main() {
  const std::string here = directory_of_program();
  const std::string data = here + "Data";
  const HMODULE plugin = LoadLibraryA((here + "Keepvault.dll").c_str());
  const auto calculate =
      plugin ? reinterpret_cast<Calculate>(reinterpret_cast<void*>(GetProcAddress(plugin, "Calculate"))) : nullptr;
  // A Data directory left from an earlier run is accepted.
  if (calculate == nullptr || (!CreateDirectoryA(data.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)) {
    std::fprintf(stderr, "no Keepvault.dll beside this program, or no Data directory\n");
    return 1;
  }
  const std::string bank = data + "\\Keepvault1.ini";
  bool succeeded = true;

  Instance instance(calculate, 1);
  succeeded &= report("BankSaveChanged", [&](long i) {
    // Alternating the sets makes each save differ from the one before it.
    instance.set_inputs(static_cast<int>(i % 2));
    instance.step(16);
    return true;
  });
  // An untimed save of set 0, since the loop above may have ended on set 1; from here even the
  // first timed save finds equal values.
  instance.set_inputs(0);
  instance.step(16);
  succeeded &= report("BankSaveEqual", [&](long) {
    instance.step(16);
    return true;
  });
  succeeded &= report("BankLoad", [&](long) {
    instance.step(17);
    return true;
  });
  // Has to exist before the first step of the bank 2 instance, which loads it.
  succeeded &= write_file(data + "\\Keepvault2.ini", large_file());
  Instance large(calculate, 2);
  succeeded &= report("BankLoadLargeFile", [&](long) {
    large.step(17);
    return true;
  });

  // The same sixteen keys through the profile calls, every save changing
  // every key, in a file of its own.
  const std::string profile_file = data + "\\Profile1.ini";
  // One iteration is sixteen calls, one per key, so the time compares with one whole bank save.
  succeeded &= report("Kernel32ProfileSave", [&](long i) {
    bool written = true;
    for (std::size_t key = 0; key < 16; ++key) {
      written &=
          WritePrivateProfileStringA("Permanent", ("Memory" + std::to_string(key)).c_str(),
                                     value_text(static_cast<int>(i % 2), key).c_str(), profile_file.c_str()) != 0;
    }
    return written;
  });

  std::string bank_text;
  {
    std::string buffer(4096, '\0');
    const HANDLE file = CreateFileA(bank.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD got = 0;
    succeeded &= ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) != FALSE;
    CloseHandle(file);
    // Cut to the bytes read, so the floor below writes the same amount as the bank file holds.
    bank_text = buffer.substr(0, got);
  }
  const std::string copy = bank + ".copy";
  // The order matters: the copy is flushed before it takes the bank's name, and the directory is
  // flushed last to cover the rename itself.
  succeeded &= report("FloorWriteFlushRename", [&](long) {
    if (!write_file(copy, bank_text) ||
        !MoveFileExA(copy.c_str(), bank.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return false;
    }
    // Opening a directory requires FILE_FLAG_BACKUP_SEMANTICS, and flushing it requires write
    // access.
    const HANDLE directory =
        CreateFileA(data.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool flushed = FlushFileBuffers(directory) != FALSE;
    return CloseHandle(directory) && flushed;
  });
  std::string buffer(bank_text.size(), '\0');
  succeeded &= report("FloorRead", [&](long) { return read_once(bank, buffer); });
  // The text is built again only for its length, which equals that of the file written above.
  std::string large_buffer(large_file().size(), '\0');
  succeeded &= report("FloorReadLargeFile", [&](long) { return read_once(data + "\\Keepvault2.ini", large_buffer); });

  // The files go first, because RemoveDirectoryA removes only an empty directory; one that holds
  // anything else stays.
  for (const char* name : {"\\Keepvault1.ini", "\\Keepvault2.ini", "\\Profile1.ini"})
    DeleteFileA((data + name).c_str());
  RemoveDirectoryA(data.c_str());
  if (!succeeded) std::fprintf(stderr, "an operation failed\n");
  return succeeded ? 0 : 1;
}
