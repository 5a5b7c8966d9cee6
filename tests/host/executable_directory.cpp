// Where the running test program lies: the store's Data directory for a
// plug-in it loads is there.

#include <stdexcept>
#include <string>

#include "tests/host/plugin_host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace keepvault::test {

namespace {

#if defined(_WIN32)
constexpr char separator = '\\';

std::string executable_path() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) throw std::runtime_error("GetModuleFileNameA failed");
    if (n < path.size()) return path.substr(0, n);
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
}
#else
constexpr char separator = '/';

std::string executable_path() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) throw std::runtime_error("readlink(/proc/self/exe) failed");
    if (static_cast<std::size_t>(n) < path.size()) return path.substr(0, static_cast<std::size_t>(n));
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
}
#endif

}  // namespace

std::string executable_directory() {
  const std::string path = executable_path();
  return path.substr(0, path.find_last_of(separator) + 1);
}

}  // namespace keepvault::test
