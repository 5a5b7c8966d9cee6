// The host's executable, from the loader.

#include <windows.h>

#include "platform/platform.h"

namespace keepvault::platform {

std::string executable_path() {
  // A host may lie deeper than MAX_PATH: when the name fills the buffer it
  // was cut short, so ask again with a larger one rather than build the store
  // path from a truncated directory.
  std::string path(MAX_PATH + 1, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace keepvault::platform
