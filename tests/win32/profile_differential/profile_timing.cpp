// Times a bank's save of sixteen keys (changed values, and the values already
// stored) and its load through kernel32's profile calls, on a real file in a
// temporary directory, for comparison with the native profile service.
// Prints one "name microseconds-per-operation iterations" line per operation.
// Usage: profile_timing [directory]

#include <windows.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

// Texts as a save writes them, of two sets so that every save changes each key.
std::string value_text(int set, int key) {
  return std::to_string(set * 1000 + key) + ",123456789012E+" + std::to_string(100 + key);
}

struct Bank {
  std::string path;
  std::array<std::string, 16> keys;
  std::array<std::array<std::string, 16>, 2> values;

  bool save(int set) const {
    bool written = true;
    for (std::size_t key = 0; key < 16; ++key) {
      written &= WritePrivateProfileStringA("Permanent", keys[key].c_str(),
                                            values[static_cast<std::size_t>(set)][key].c_str(),
                                            path.c_str()) != 0;
    }
    return written;
  }
  std::size_t load() const {
    std::array<char, 2048> value;
    std::size_t total = 0;
    for (const std::string& key : keys) {
      total += GetPrivateProfileStringA("Permanent", key.c_str(), "", value.data(),
                                        static_cast<DWORD>(value.size()), path.c_str());
    }
    return total;
  }
};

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
  const double start = seconds_now();
  long iterations = 0;
  bool succeeded = true;
  do {
    succeeded &= operation(iterations);
    ++iterations;
  } while (seconds_now() - start < 0.5);
  const double elapsed = seconds_now() - start;
  std::printf("%s %.3f %ld\n", name, elapsed * 1e6 / static_cast<double>(iterations), iterations);
  return succeeded;
}

}  // namespace

int main(int argc, char** argv) {
  char temp[MAX_PATH];
  std::string directory = argc > 1 ? argv[1] : std::string(temp, GetTempPathA(MAX_PATH, temp));
  if (!directory.empty() && directory.back() != '\\') directory += '\\';
  directory += "keepvault-timing-" + std::to_string(GetCurrentProcessId());
  if (!CreateDirectoryA(directory.c_str(), nullptr)) {
    std::fprintf(stderr, "cannot create %s\n", directory.c_str());
    return 1;
  }
  Bank bank;
  bank.path = directory + "\\Keepvault1.ini";
  for (int key = 0; key < 16; ++key) {
    bank.keys[static_cast<std::size_t>(key)] = "Memory" + std::to_string(key);
    for (int set = 0; set < 2; ++set) {
      bank.values[static_cast<std::size_t>(set)][static_cast<std::size_t>(key)] = value_text(set, key);
    }
  }
  bool succeeded = bank.save(0);
  succeeded &= report("ProfileSaveChanged", [&](long i) { return bank.save(static_cast<int>(i % 2 == 0)); });
  bank.save(0);
  succeeded &= report("ProfileSaveEqual", [&](long) { return bank.save(0); });
  succeeded &= report("ProfileLoad", [&](long) { return bank.load() > 0; });
  DeleteFileA(bank.path.c_str());
  RemoveDirectoryA(directory.c_str());
  if (!succeeded) std::fprintf(stderr, "a profile call failed\n");
  return succeeded ? 0 : 1;
}
