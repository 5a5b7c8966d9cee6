// Reading and replacing a bank file on POSIX.
//
// A save writes a complete copy "<name>.kvsave" beside the file, flushes it,
// renames it over the file and flushes the directory: a process killed or a
// power cut at any moment leaves the old file or the new one. Saves into one
// directory take turns on an flock of the directory itself, which the kernel
// lets go when a holder dies; so one temporary name per file suffices, and a
// temporary found under the lock was left by a killed save. Loads take no
// lock: the rename shows them the old file or the new one, whole.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <utility>

#include "platform/platform.h"

namespace keepvault::platform {

namespace {

constexpr std::string_view temporary_suffix = ".kvsave";
constexpr int link_depth_max = 40;  // as the kernel's own limit (ELOOP)

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and tells whether the close succeeded (a full disk can show
  // only here).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Reads up to `size` bytes of a file into `bytes`: a file that grows
// meanwhile is read as it was, one that shrinks as far as it goes. Gives how
// many were read, or none on an error.
std::optional<std::size_t> read_up_to(int fd, char* bytes, std::size_t size) {
  std::size_t got_total = 0;
  while (got_total < size) {
    const ssize_t got = ::read(fd, bytes + got_total, size - got_total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    got_total += static_cast<std::size_t>(got);
  }
  return got_total;
}

// The bytes of an open regular file of at most size_max bytes, as many as
// fstat gives.
std::optional<std::string> read_regular(int fd, std::uint64_t size_max) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) > size_max) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  const std::optional<std::size_t> got = read_up_to(fd, bytes.data(), bytes.size());
  if (!got) return std::nullopt;
  bytes.resize(*got);
  return bytes;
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

// The file that a save replaces: `path` itself, or where its symbolic links
// lead (which need not exist yet), so that a link stays a link. None for a
// loop of links or a link that cannot be read.
std::optional<std::string> link_target(std::string path) {
  for (int depth = 0; depth < link_depth_max; ++depth) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) return path;
      return std::nullopt;
    }
    if (!S_ISLNK(status.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) == target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    if (!target.starts_with('/')) {
      const std::size_t slash = path.rfind('/');
      target.insert(0, slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1));
    }
    path = std::move(target);
  }
  return std::nullopt;
}

// Holds the directory's save lock while it lives. Where the file system has
// no flock, saves go on without taking turns.
class DirectoryLock {
 public:
  explicit DirectoryLock(int directory) : directory_(directory) {
    while (::flock(directory_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock() { ::flock(directory_, LOCK_UN); }

 private:
  int directory_;
};

// Gives the copy the old file's owner and group, or its group alone where
// only that may be given back (a save by another member of the file's group),
// then its mode, which a change of owner may have cut. Calls only what
// differs, as a save usually has all of them already. Tells whether anything
// changed, which the flush must then carry too.
bool take_mode_and_owner(int fd, const struct stat& old_status, bool& changed) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  if (status.st_uid != old_status.st_uid || status.st_gid != old_status.st_gid) {
    if (::fchown(fd, old_status.st_uid, old_status.st_gid) == 0 ||
        (errno == EPERM && ::fchown(fd, static_cast<uid_t>(-1), old_status.st_gid) == 0)) {
      changed = true;
    } else if (errno != EPERM) {
      return false;
    }
    if (::fstat(fd, &status) != 0) return false;
  }
  constexpr mode_t permissions = 07777;
  if ((status.st_mode & permissions) == (old_status.st_mode & permissions)) return true;
  changed = true;
  return ::fchmod(fd, old_status.st_mode & permissions) == 0;
}

// Writes the complete copy beside the file, with the old file's mode and
// owner, flushed to the disk.
bool write_copy(int directory, const std::string& temporary, std::string_view bytes,
                const std::optional<struct stat>& old_status) {
  FileDescriptor copy{
      ::openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
  if (!copy.valid()) return false;
  bool changed = false;
  bool done = write_all(copy.get(), bytes);
  if (done && old_status) done = take_mode_and_owner(copy.get(), *old_status, changed);
  if (done) done = (changed ? ::fsync(copy.get()) : ::fdatasync(copy.get())) == 0;
  return copy.close() && done;
}

}  // namespace

std::optional<ReadableFile> ReadableFile::open(const std::string& path) {
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and is
  // then refused with any other file that is not regular.
  FileDescriptor fd{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  struct stat status {};
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return ReadableFile(fd.release(), static_cast<std::uint64_t>(status.st_size));
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_), left_(other.left_) {}

ReadableFile::~ReadableFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::optional<std::size_t> ReadableFile::read(std::span<char> piece) {
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), left_));
  const std::optional<std::size_t> got = read_up_to(static_cast<int>(handle_), piece.data(), wanted);
  if (got) left_ -= *got;
  return got;
}

bool replace_file(const std::string& path, std::uint64_t size_max, const FileEdit& edit) {
  const std::optional<std::string> target = link_target(path);
  if (!target) return false;
  const std::size_t slash = target->rfind('/');
  const std::string directory_path = slash == std::string::npos ? "." : target->substr(0, slash + 1);
  const std::string name = target->substr(slash + 1);
  const std::string temporary = name + std::string(temporary_suffix);

  FileDescriptor directory{::open(directory_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!directory.valid()) return false;
  const DirectoryLock lock(directory.get());
  if (::unlinkat(directory.get(), temporary.c_str(), 0) != 0 && errno != ENOENT) return false;

  // Opening for writing, without truncating, is the check that the file may
  // be written: a mode or an immutable flag that forbids it fails here.
  std::optional<std::string> present;
  std::optional<struct stat> old_status;
  struct stat status {};
  if (::fstatat(directory.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(status.st_mode)) return false;
    FileDescriptor file{
        ::openat(directory.get(), name.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)};
    if (!file.valid()) return false;
    present = read_regular(file.get(), size_max);
    if (!present || ::fstat(file.get(), &status) != 0) return false;
    old_status = status;
  } else if (errno != ENOENT) {
    return false;
  }

  const std::optional<std::string> bytes = edit(present);
  if (!bytes) return true;
  if (!write_copy(directory.get(), temporary, *bytes, old_status) ||
      ::renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0) {
    ::unlinkat(directory.get(), temporary.c_str(), 0);
    return false;
  }
  // The rename is on the disk once the directory is; a file system that
  // cannot flush a directory (EINVAL) keeps its names some other way.
  return ::fsync(directory.get()) == 0 || errno == EINVAL;
}

}  // namespace keepvault::platform
