// The profile service on POSIX: each call reads the file afresh, and a write
// replaces the file as a whole by putting a complete new copy in its place,
// so that a process killed mid-write leaves the old file or the new one,
// never a torn one (a symbolic link at the path is replaced, not followed).
// A killed write may leave its temporary behind; temporaries are named
// "<file>.<pid>-<n>.kvtmp" and nothing ever reads them.
//
// The new copy takes the old file's name by an atomic exchange of the two
// names, and the old copy is then removed under the temporary's name. A plain
// rename over the old file would make ext4 flush the new copy at once
// (auto_da_alloc), which costs several times the rest of a write. Like the
// missing fsync, this means the file survives the process being killed, not
// a power cut; Wine's in-place rewrite does not survive either.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/posix/profile_text.h"

namespace keepvault::platform {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and tells whether the close succeeded (a full disk can show
  // only here).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// Reads the whole file, whose size fstat gave: one read usually does, as a
// read of more than the file holds returns short at its end.
std::optional<std::string> read_all(int fd, const struct stat& status) {
  std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t size = 0;
  for (;;) {
    if (size == text.size()) text.resize(2 * text.size());
    const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
    if (size < text.size() && size >= static_cast<std::size_t>(status.st_size)) break;
  }
  text.resize(size);
  return text;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// A new file beside `path` that no other writer uses: the process id keeps
// processes apart, the counter the calls of one process; a name left by a
// killed process of the same id is skipped.
std::optional<std::pair<std::string, FileDescriptor>> create_temporary(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = path + "." + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1)) + ".kvtmp";
    FileDescriptor fd{::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
    if (fd.valid()) return std::pair{std::move(name), std::move(fd)};
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// Gives the temporary the old file's owner (where permitted: only a
// privileged process may give a file away) and then its mode, which a change
// of owner may have cut. Calls only what differs, as a write usually has the
// same owner and mode already.
bool take_mode_and_owner(int fd, const struct stat& old_status) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  if ((status.st_uid != old_status.st_uid || status.st_gid != old_status.st_gid) &&
      ::fchown(fd, old_status.st_uid, old_status.st_gid) != 0 && errno != EPERM) {
    return false;
  }
  constexpr mode_t permissions = 07777;
  return (status.st_mode & permissions) == (old_status.st_mode & permissions) ||
         ::fchmod(fd, old_status.st_mode & permissions) == 0;
}

// Writes the complete new file to a temporary, with the old file's mode and
// (where permitted) owner, and puts it in the place of `path`.
bool replace_file(const std::string& path, std::string_view bytes,
                  const std::optional<struct stat>& old_status) {
  auto temporary = create_temporary(path);
  if (!temporary) return false;
  auto& [name, fd] = *temporary;
  bool done = write_all(fd.get(), bytes);
  if (done && old_status) done = take_mode_and_owner(fd.get(), *old_status);
  done = fd.close() && done;
  if (done && old_status) {
    if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
      ::unlink(name.c_str());  // now the old copy
      return true;
    }
    // A file system without the exchange, or a file removed meanwhile.
    done = errno == EINVAL || errno == ENOENT;
  }
  done = done && ::rename(name.c_str(), path.c_str()) == 0;
  if (!done) ::unlink(name.c_str());
  return done;
}

}  // namespace

std::size_t read_profile_string(const char* section, const char* key,
                                std::span<char, profile_value_capacity> value, const char* path) {
  assert(section != nullptr && key != nullptr && path != nullptr);
  value[0] = '\0';
  FileDescriptor fd{::open(path, O_RDONLY | O_CLOEXEC)};
  struct stat status {};
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0) return 0;
  const std::optional<std::string> text = read_all(fd.get(), status);
  if (!text) return 0;
  return profile::read_value(*text, section, key, value);
}

bool write_profile_string(const char* section, const char* key, const char* value,
                          const char* path) {
  assert(section != nullptr && key != nullptr && value != nullptr && path != nullptr);
  // Opening for writing, without truncating, is the check that the file may
  // be written: a mode or an immutable flag that forbids it fails here.
  FileDescriptor fd{::open(path, O_RDWR | O_CLOEXEC)};
  std::optional<struct stat> old_status;
  std::string text;
  if (fd.valid()) {
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return false;
    std::optional<std::string> bytes = read_all(fd.get(), status);
    if (!bytes) return false;
    old_status = status;
    text = std::move(*bytes);
  } else if (errno != ENOENT) {
    return false;
  }
  const std::optional<std::string> edited = profile::edit_text(text, section, key, value);
  if (!edited) return true;
  return replace_file(path, *edited, old_status);
}

}  // namespace keepvault::platform
