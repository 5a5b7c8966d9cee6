// Reading and replacing a bank file on POSIX.
//
// A save locks the bank's byte of the directory's lock file (an OFD lock,
// which the kernel lets go when its holder dies, and which Wine's file locks
// and a share's byte-range locks meet), writes a complete copy under a name of
// its own beside the file, flushes it, renames it over the file and flushes
// the directory: a process killed or a power cut at any moment leaves the old
// file or the new one. Loads take no lock: the rename shows them the old file
// or the new one, whole.

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>

#include "platform/platform.h"
#include "platform/save_protocol.h"

namespace keepvault::platform {

namespace {

namespace protocol = save_protocol;

constexpr int link_depth_max = 40;  // as the kernel's own limit (ELOOP)
constexpr int copy_name_tries = 8;  // names taken already, by chance

// Calls `call` again for as long as a signal interrupts it.
template <class Call>
auto uninterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and tells whether the close succeeded (a full disk can show
  // only here). Not retried: Linux has let the descriptor go when close gives
  // EINTR, and another thread may own its number by then; what a save writes
  // is already flushed, so an interrupted close is a successful one.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0 || errno == EINTR; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

int open_at(int directory, const char* name, int flags, mode_t mode = 0) {
  return uninterrupted([&] { return ::openat(directory, name, flags | O_CLOEXEC, mode); });
}

bool status_at(int directory, const char* name, struct stat& status, int flags) {
  return uninterrupted([&] { return ::fstatat(directory, name, &status, flags); }) == 0;
}

bool status_of(int fd, struct stat& status) {
  return uninterrupted([&] { return ::fstat(fd, &status); }) == 0;
}

bool flushed(int fd) {
  return uninterrupted([&] { return ::fsync(fd); }) == 0;
}

// Reads up to `size` bytes of a file into `bytes`: a file that grows
// meanwhile is read as it was, one that shrinks as far as it goes. Gives how
// many were read, or none on an error.
std::optional<std::size_t> read_up_to(int fd, char* bytes, std::size_t size) {
  std::size_t got_total = 0;
  while (got_total < size) {
    const ssize_t got = uninterrupted([&] { return ::read(fd, bytes + got_total, size - got_total); });
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    got_total += static_cast<std::size_t>(got);
  }
  return got_total;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = uninterrupted([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (put < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Writes a save's new bytes into `copy`: the old file's bytes before the
// splice, its text, then the old file's bytes after it, copied a piece at a
// time (old_file: none, of size 0, where there is no old file).
bool write_spliced(int copy, int old_file, std::uint64_t old_size, const FileSplice& splice) {
  if (splice.begin > splice.end || splice.end > old_size) return false;
  constexpr std::size_t piece_size = 64 * 1024;
  std::unique_ptr<char[]> piece;
  const auto copy_through = [&](std::uint64_t from, std::uint64_t to) {
    if (from < to && !piece) piece = std::make_unique_for_overwrite<char[]>(piece_size);
    while (from < to) {
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, to - from));
      const ssize_t got =
          uninterrupted([&] { return ::pread(old_file, piece.get(), wanted, static_cast<off_t>(from)); });
      if (got <= 0) return false;  // an error, or a file that shrank meanwhile
      if (!write_all(copy, {piece.get(), static_cast<std::size_t>(got)})) return false;
      from += static_cast<std::uint64_t>(got);
    }
    return true;
  };
  return copy_through(0, splice.begin) && write_all(copy, splice.text) && copy_through(splice.end, old_size);
}

// Whether an open file is as it was: another program's write meanwhile would
// mix its bytes with the splice's.
bool unchanged_since(int fd, const struct stat& before) {
  struct stat now {};
  return status_of(fd, now) && now.st_size == before.st_size && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// The file that a save replaces: `path` itself, or where its symbolic links
// lead (which need not exist yet), so that a link stays a link. A link is
// followed only when the saving user or the owner of the link's directory
// made it, as the kernel's protected_symlinks does in a sticky directory: a
// link that another member of a shared directory planted must not lead a
// save to rewrite a file of the victim's. None for a link of anyone else, a
// loop of links or a link that cannot be read.
std::optional<std::string> bank_target(std::string path) {
  const uid_t self = ::geteuid();
  for (int depth = 0; depth < link_depth_max; ++depth) {
    struct stat status {};
    if (!status_at(AT_FDCWD, path.c_str(), status, AT_SYMLINK_NOFOLLOW)) {
      if (errno == ENOENT) return path;
      return std::nullopt;
    }
    if (!S_ISLNK(status.st_mode)) return path;
    const std::string directory = directory_of(path);
    struct stat holder {};
    if (status.st_uid != self &&
        (!status_at(AT_FDCWD, directory.c_str(), holder, 0) || status.st_uid != holder.st_uid)) {
      return std::nullopt;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) == target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    if (!target.starts_with('/')) target.insert(0, directory == "." ? std::string("./") : directory);
    path = std::move(target);
  }
  return std::nullopt;
}

// Gives a new lock file the directory's group, where its creator is a member,
// and the directory's read and write bits.
bool share_like_directory(int lock_file, int directory) {
  struct stat directory_status {};
  if (!status_of(directory, directory_status)) return false;
  struct stat status {};
  if (!status_of(lock_file, status)) return false;
  if (status.st_gid != directory_status.st_gid &&
      uninterrupted([&] { return ::fchown(lock_file, static_cast<uid_t>(-1), directory_status.st_gid); }) != 0 &&
      errno != EPERM) {
    return false;
  }
  return uninterrupted([&] { return ::fchmod(lock_file, protocol::lock_file_mode(directory_status.st_mode)); }) == 0;
}

// The directory's lock file, opened for locking: created when missing, with
// read and write for everyone who may write the directory whatever the
// creator's umask, and the directory's group where the creator may give it
// (a directory shared by a group without the setgid bit); never a link or
// anything but a regular file. Invalid when it cannot be opened so.
FileDescriptor open_lock_file(int directory) {
  const char* const name = protocol::lock_file_name.data();
  constexpr int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  for (;;) {
    FileDescriptor lock_file{open_at(directory, name, flags)};
    if (!lock_file.valid() && errno == ENOENT) {
      // Created private, then widened: fchmod is not cut by the umask.
      lock_file = FileDescriptor{open_at(directory, name, flags | O_CREAT | O_EXCL, 0600)};
      if (!lock_file.valid() && errno == EEXIST) continue;  // another save made it meanwhile
      if (lock_file.valid() && !share_like_directory(lock_file.get(), directory)) return FileDescriptor{-1};
    }
    struct stat status {};
    if (!lock_file.valid() || !status_of(lock_file.get(), status) || !S_ISREG(status.st_mode)) {
      return FileDescriptor{-1};
    }
    return lock_file;
  }
}

// Holds the bank's lock while it lives, or stands for its absence where the
// file system gives no byte-range locks: each save is whole then, and the
// last rename wins over a concurrent one.
class BankLock {
 public:
  enum class Outcome { locked, no_locks, failed };

  BankLock(int directory, std::string_view name) : file_(open_lock_file(directory)) {
    if (file_.valid()) outcome_ = take(protocol::lock_offset(name));
  }
  Outcome outcome() const { return outcome_; }

 private:
  Outcome take(std::uint64_t offset) {
    struct flock byte {};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = static_cast<off_t>(offset);
    byte.l_len = 1;
    protocol::LockWait wait;
    for (;;) {
      if (uninterrupted([&] { return ::fcntl(file_.get(), F_OFD_SETLK, &byte); }) == 0) return Outcome::locked;
      switch (errno) {
        case EAGAIN:
        case EACCES:
          break;
        case ENOLCK:
        case EOPNOTSUPP:  // ENOTSUP too, on Linux
        case EINVAL:
          return Outcome::no_locks;
        default:
          return Outcome::failed;
      }
      std::chrono::microseconds pause{};
      if (!wait.next_pause(pause)) return Outcome::failed;
      const timespec sleep{0, static_cast<long>(std::chrono::nanoseconds(pause).count())};
      ::nanosleep(&sleep, nullptr);  // a signal only shortens a pause
    }
  }

  FileDescriptor file_;  // closing it lets the lock go
  Outcome outcome_ = Outcome::failed;
};

// Removes the copies of `name` that dead saves left, by the protocol's rule.
// A copy's name is removed as a name, never followed; what cannot be removed
// (another user's, in a sticky directory) is left, as it is in nobody's way.
void remove_dead_copies(int directory, std::string_view name, protocol::HeldLock lock) {
  const int listing = open_at(directory, ".", O_RDONLY | O_DIRECTORY);
  if (listing < 0) return;
  DIR* const entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(entries)) {
    const protocol::CopyKind kind = protocol::copy_kind(entry->d_name, name, false);
    if (kind == protocol::CopyKind::none) continue;
    struct stat status {};
    if (!status_at(directory, entry->d_name, status, AT_SYMLINK_NOFOLLOW)) continue;
    const std::chrono::seconds unwritten_for(now - status.st_mtim.tv_sec);
    if (protocol::copy_removable(kind, lock, unwritten_for)) {
      uninterrupted([&] { return ::unlinkat(directory, entry->d_name, 0); });
    }
  }
  ::closedir(entries);
}

// 64 bits for a copy's name, which no other save is likely to draw; O_EXCL
// catches the rare one that does.
std::uint64_t unique_bits() {
  std::uint64_t bits = 0;
  if (uninterrupted([&] { return ::getrandom(&bits, sizeof bits, GRND_NONBLOCK); }) == sizeof bits) return bits;
  // No entropy yet (early boot) or no getrandom: the process, a count and
  // the clock, mixed, are unique enough where O_EXCL has the last word.
  static std::atomic<std::uint64_t> count{0};
  bits = (static_cast<std::uint64_t>(::getpid()) << 32) ^ count.fetch_add(1) ^
         static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  bits = (bits ^ (bits >> 30)) * 0xbf58'476d'1ce4'e5b9ull;
  bits = (bits ^ (bits >> 27)) * 0x94d0'49bb'1331'11ebull;
  return bits ^ (bits >> 31);
}

// Gives the copy the old file's owner and group, or its group alone where
// only that may be given back (a save by another member of the file's group),
// then its mode, which a change of owner may have cut. Calls only what
// differs, as a save usually has all of them already. Tells whether anything
// changed, which a flush must then carry too.
bool take_mode_and_owner(int fd, const struct stat& old_status, bool& changed) {
  struct stat status {};
  if (!status_of(fd, status)) return false;
  if (status.st_uid != old_status.st_uid || status.st_gid != old_status.st_gid) {
    if (uninterrupted([&] { return ::fchown(fd, old_status.st_uid, old_status.st_gid); }) == 0 ||
        (errno == EPERM &&
         uninterrupted([&] { return ::fchown(fd, static_cast<uid_t>(-1), old_status.st_gid); }) == 0)) {
      changed = true;
    } else if (errno != EPERM) {
      return false;
    }
    if (!status_of(fd, status)) return false;
  }
  constexpr mode_t permissions = 07777;
  if ((status.st_mode & permissions) == (old_status.st_mode & permissions)) return true;
  changed = true;
  return uninterrupted([&] { return ::fchmod(fd, old_status.st_mode & permissions); }) == 0;
}

// Whether a file that this process creates in `directory` gets the owner and
// group of `old_status` by itself: the group is the directory's where it has
// the setgid bit, the process's otherwise.
bool born_like(int directory, const struct stat& old_status) {
  struct stat status {};
  if (::geteuid() != old_status.st_uid || !status_of(directory, status)) return false;
  return ((status.st_mode & S_ISGID) != 0 ? status.st_gid : ::getegid()) == old_status.st_gid;
}

// A save's own copy beside the file, removed again unless it became the file.
class Copy {
 public:
  explicit Copy(int directory) : directory_(directory) {}
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;
  ~Copy() {
    if (!name_.empty()) uninterrupted([&] { return ::unlinkat(directory_, name_.c_str(), 0); });
  }

  // Writes the complete copy of `name`, flushed to the disk, never readable
  // by anyone who may not read the old file. Where the copy is born with the
  // old file's owner and group, it is made with its mode at once; otherwise
  // it is its owner's alone until its bytes are flushed, then takes the old
  // file's owner, group and mode, and is flushed again. A copy of no old file
  // is made with the mode that the new file gets anyway.
  bool write(std::string_view name, const std::function<bool(int copy)>& put_bytes,
             const std::optional<struct stat>& old_status) {
    constexpr mode_t permissions = 0777;
    const mode_t mode = !old_status                          ? 0666
                        : born_like(directory_, *old_status) ? old_status->st_mode & permissions
                                                             : 0600;
    FileDescriptor copy{-1};
    for (int tries = 0; !copy.valid() && tries < copy_name_tries; ++tries) {
      std::string copy_name = protocol::copy_name(name, unique_bits());
      copy = FileDescriptor{open_at(directory_, copy_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode)};
      if (copy.valid()) {
        name_ = std::move(copy_name);
      } else if (errno != EEXIST) {
        return false;
      }
    }
    if (!copy.valid()) return false;
    bool changed = false;
    bool done = put_bytes(copy.get()) && uninterrupted([&] { return ::fdatasync(copy.get()); }) == 0;
    if (done && old_status) done = take_mode_and_owner(copy.get(), *old_status, changed);
    if (done && changed) done = flushed(copy.get());
    return copy.close() && done;
  }

  // Renames the copy over `name`.
  bool rename_over(std::string_view name) {
    const std::string target(name);
    if (uninterrupted([&] { return ::renameat(directory_, name_.c_str(), directory_, target.c_str()); }) != 0) {
      return false;
    }
    name_.clear();
    return true;
  }

 private:
  int directory_;
  std::string name_;  // empty once renamed, or before it exists
};

// The directory flushed, so that its names (a rename) are on the disk; a file
// system that cannot flush a directory (EINVAL) keeps its names some other
// way.
bool directory_flushed(int directory) { return flushed(directory) || errno == EINVAL; }

}  // namespace

std::optional<ReadableFile> ReadableFile::open(const std::string& path) {
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and is
  // then refused with any other file that is not regular.
  FileDescriptor fd{open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY)};
  struct stat status {};
  if (!fd.valid() || !status_of(fd.get(), status) || !S_ISREG(status.st_mode)) return std::nullopt;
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
  const std::optional<std::string> target = bank_target(path);
  if (!target) return false;
  const std::string name = target->substr(target->rfind('/') + 1);

  FileDescriptor directory{open_at(AT_FDCWD, directory_of(*target).c_str(), O_RDONLY | O_DIRECTORY)};
  if (!directory.valid()) return false;
  const BankLock lock(directory.get(), name);
  if (lock.outcome() == BankLock::Outcome::failed) return false;
  remove_dead_copies(
      directory.get(), name,
      lock.outcome() == BankLock::Outcome::locked ? protocol::HeldLock::exclusive : protocol::HeldLock::none);

  // Opening for writing, without truncating, is the check that the file may
  // be written: a mode or an immutable flag that forbids it fails here.
  std::optional<struct stat> old_status;
  FileDescriptor file{-1};
  struct stat status {};
  std::optional<FileSplice> splice;
  if (status_at(directory.get(), name.c_str(), status, AT_SYMLINK_NOFOLLOW)) {
    if (!S_ISREG(status.st_mode)) return false;
    file = FileDescriptor{open_at(directory.get(), name.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY)};
    if (!file.valid() || !status_of(file.get(), status) || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) > size_max) {
      return false;
    }
    old_status = status;
    std::uint64_t left = static_cast<std::uint64_t>(status.st_size);
    PresentFile present{left, [&](std::span<char> piece) {
                          const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), left));
                          const std::optional<std::size_t> got = read_up_to(file.get(), piece.data(), wanted);
                          if (got) left -= *got;
                          return got;
                        }};
    splice = edit(&present);
  } else if (errno != ENOENT) {
    return false;
  } else {
    splice = edit(nullptr);
  }

  if (!splice) {
    // Nothing to change, but what an earlier save killed before its flushes
    // renamed must be on the disk before this one reports success.
    return (!file.valid() || flushed(file.get())) && directory_flushed(directory.get());
  }
  const std::uint64_t old_size = old_status ? static_cast<std::uint64_t>(old_status->st_size) : 0;
  Copy copy(directory.get());
  const auto put_bytes = [&](int copy_fd) {
    return write_spliced(copy_fd, file.get(), old_size, *splice) &&
           (!old_status || unchanged_since(file.get(), status));
  };
  if (!copy.write(name, put_bytes, old_status)) return false;
  // Closed before the rename: a file still open when a rename replaces it is
  // kept as an orphan until its last close, which the file system journals
  // apart (ext4, twice); closed, the rename frees it at once.
  file = FileDescriptor{-1};
  if (!copy.rename_over(name)) return false;
  // After the rename, a failed flush leaves the new file in place, perhaps
  // not on the disk: the save is reported failed, and the next one flushes.
  return directory_flushed(directory.get());
}

}  // namespace keepvault::platform
