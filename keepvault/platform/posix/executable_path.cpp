// The host's executable, from the kernel's view of the process.

#include <unistd.h>

#include "platform/platform.h"

namespace keepvault::platform {

std::string executable_path() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    // A link that fills the buffer may have been cut short: ask again with more room.
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace keepvault::platform
