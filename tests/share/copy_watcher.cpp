// copy-watcher: what another user of a shared Data directory can read of the
// copies that saves write there. It watches the directory with inotify and
// opens and reads every file whose name holds ".kvsave" the moment it is
// created or written, until the file STOP exists; then prints
// "opened N read BYTES".
// Usage: copy-watcher DIRECTORY STOP

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: copy-watcher DIRECTORY STOP\n", stderr);
    return 2;
  }
  const std::string directory = argv[1];
  const int watch = ::inotify_init1(IN_NONBLOCK);
  if (watch < 0 || ::inotify_add_watch(watch, directory.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE) < 0) {
    std::fprintf(stderr, "copy-watcher: %s: %s\n", directory.c_str(), std::strerror(errno));
    return 1;
  }
  long opened = 0, bytes = 0;
  alignas(inotify_event) char events[64 * 1024];
  char data[64 * 1024];
  while (::access(argv[2], F_OK) != 0) {
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    const ssize_t length = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0 || std::strstr(event->name, ".kvsave") == nullptr) continue;
      const int fd = ::open((directory + "/" + event->name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0) continue;
      ++opened;
      for (ssize_t n; (n = ::read(fd, data, sizeof data)) > 0;) bytes += n;
      ::close(fd);
    }
  }
  std::printf("opened %ld read %ld\n", opened, bytes);
  return 0;
}
