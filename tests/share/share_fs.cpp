// share-fs: one backing directory shown at a mount point, as a network share
// shows a server's directory to a client machine. Mount it twice over one
// backing directory and each mount is a machine of its own: its own inodes,
// cache and flock (flock is left to the kernel, which keeps it per mount, as
// NFS and SMB clients keep it per machine), while byte-range locks reach the
// backing file, so that the two mounts exclude each other as a server's
// clients do.
//
// A byte-range lock is held on the backing file by an open file description
// of its own for each lock owner the kernel names (a process for POSIX locks,
// an open file for OFD locks), so that owners exclude each other exactly as
// they would on one machine, and so that the server's locks go when the owner
// does: the kernel unlocks a process's locks at each close (flush), and an
// open file's when it is released.
//
// --no-locks answers every lock request as a server without byte-range locks
// does: ENOLCK.

#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Share {
  int backing = -1;  // the backing directory
  bool no_locks = false;
  // The server's side of each lock owner's locks, per backing file.
  struct Holder {
    int fd = -1;
    std::set<std::uint64_t> handles;  // the open files through which it locked
  };
  std::mutex mutex;
  std::map<std::pair<std::uint64_t, ino_t>, Holder> holders;
};

Share& share() { return *static_cast<Share*>(fuse_get_context()->private_data); }

// The backing name of a path the kernel gives ("/", "/Data/x").
const char* relative(const char* path) { return path[1] == '\0' ? "." : path + 1; }

int result(int value) { return value < 0 ? -errno : 0; }

void* init(fuse_conn_info*, fuse_config* config) {
  // A client's caches, briefly, as a share's client keeps them; the pages
  // are read afresh at each open.
  config->entry_timeout = 1.0;
  config->attr_timeout = 1.0;
  config->negative_timeout = 0.0;
  config->use_ino = 0;
  config->hard_remove = 1;
  return fuse_get_context()->private_data;
}

int getattr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (fi != nullptr) return result(::fstat(static_cast<int>(fi->fh), st));
  return result(::fstatat(share().backing, relative(path), st, AT_SYMLINK_NOFOLLOW));
}

int access_of(const char* path, int mask) { return result(::faccessat(share().backing, relative(path), mask, 0)); }

int readlink_of(const char* path, char* buffer, size_t size) {
  const ssize_t length = ::readlinkat(share().backing, relative(path), buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

int mknod_of(const char* path, mode_t mode, dev_t device) {
  return result(::mknodat(share().backing, relative(path), mode, device));
}
int mkdir_of(const char* path, mode_t mode) { return result(::mkdirat(share().backing, relative(path), mode)); }
int unlink_of(const char* path) { return result(::unlinkat(share().backing, relative(path), 0)); }
int rmdir_of(const char* path) { return result(::unlinkat(share().backing, relative(path), AT_REMOVEDIR)); }
int symlink_of(const char* target, const char* path) {
  return result(::symlinkat(target, share().backing, relative(path)));
}
int rename_of(const char* from, const char* to, unsigned int flags) {
  return result(::renameat2(share().backing, relative(from), share().backing, relative(to), flags));
}
int link_of(const char* from, const char* to) {
  return result(::linkat(share().backing, relative(from), share().backing, relative(to), 0));
}
int chmod_of(const char* path, mode_t mode, fuse_file_info* fi) {
  if (fi != nullptr) return result(::fchmod(static_cast<int>(fi->fh), mode));
  return result(::fchmodat(share().backing, relative(path), mode, 0));
}
int chown_of(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  if (fi != nullptr) return result(::fchown(static_cast<int>(fi->fh), uid, gid));
  return result(::fchownat(share().backing, relative(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}
int truncate_of(const char* path, off_t size, fuse_file_info* fi) {
  if (fi != nullptr) return result(::ftruncate(static_cast<int>(fi->fh), size));
  const int fd = ::openat(share().backing, relative(path), O_WRONLY | O_NOFOLLOW);
  if (fd < 0) return -errno;
  const int status = result(::ftruncate(fd, size));
  ::close(fd);
  return status;
}
int utimens_of(const char* path, const timespec times[2], fuse_file_info* fi) {
  if (fi != nullptr) return result(::futimens(static_cast<int>(fi->fh), times));
  return result(::utimensat(share().backing, relative(path), times, AT_SYMLINK_NOFOLLOW));
}

int open_of(const char* path, fuse_file_info* fi) {
  const int fd = ::openat(share().backing, relative(path), fi->flags | O_NOFOLLOW);
  if (fd < 0) return -errno;
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}
int create_of(const char* path, mode_t mode, fuse_file_info* fi) {
  const int fd = ::openat(share().backing, relative(path), fi->flags | O_CREAT | O_NOFOLLOW, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}
int read_of(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}
int write_of(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buffer, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}
int statfs_of(const char*, struct statvfs* st) { return result(::fstatvfs(share().backing, st)); }
int flush_of(const char*, fuse_file_info*) { return 0; }
int fsync_of(const char*, int data_only, fuse_file_info* fi) {
  const int fd = static_cast<int>(fi->fh);
  return result(data_only != 0 ? ::fdatasync(fd) : ::fsync(fd));
}

// Drops the locks of the owners that locked through this open file and no
// longer have another: an OFD lock's owner is the open file itself.
void release_holders(std::uint64_t handle) {
  Share& s = share();
  const std::lock_guard guard(s.mutex);
  for (auto it = s.holders.begin(); it != s.holders.end();) {
    it->second.handles.erase(handle);
    if (it->second.handles.empty()) {
      ::close(it->second.fd);
      it = s.holders.erase(it);
    } else {
      ++it;
    }
  }
}

int release_of(const char*, fuse_file_info* fi) {
  release_holders(fi->fh);
  return result(::close(static_cast<int>(fi->fh)));
}

int lock_of(const char*, fuse_file_info* fi, int command, struct flock* lock) {
  Share& s = share();
  if (s.no_locks) return lock->l_type == F_UNLCK ? 0 : -ENOLCK;
  struct stat st {};
  if (::fstat(static_cast<int>(fi->fh), &st) != 0) return -errno;
  const std::pair key{fi->lock_owner, st.st_ino};
  int fd = -1;
  {
    const std::lock_guard guard(s.mutex);
    auto it = s.holders.find(key);
    if (it == s.holders.end()) {
      if (lock->l_type == F_UNLCK && command != F_GETLK) return 0;
      // A description of its own: reopened, since one open file may be
      // shared by several owners (a process's threads, its children).
      const std::string self = "/proc/self/fd/" + std::to_string(fi->fh);
      int own = ::open(self.c_str(), O_RDWR);
      if (own < 0) own = ::open(self.c_str(), O_RDONLY);
      if (own < 0) return -errno;
      it = s.holders.emplace(key, Share::Holder{own, {}}).first;
    }
    it->second.handles.insert(fi->fh);
    fd = it->second.fd;
  }
  struct flock server = *lock;
  server.l_pid = 0;  // OFD locks name no process
  const int server_command = command == F_GETLK ? F_OFD_GETLK : command == F_SETLKW ? F_OFD_SETLKW : F_OFD_SETLK;
  if (::fcntl(fd, server_command, &server) != 0) return -errno;
  if (command == F_GETLK) {
    lock->l_type = server.l_type;
    if (server.l_type != F_UNLCK) {
      lock->l_whence = server.l_whence;
      lock->l_start = server.l_start;
      lock->l_len = server.l_len;
      lock->l_pid = server.l_pid;
    }
  }
  return 0;
}

struct Directory {
  DIR* dir;
};

int opendir_of(const char* path, fuse_file_info* fi) {
  const int fd = ::openat(share().backing, relative(path), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return -errno;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return -error;
  }
  fi->fh = reinterpret_cast<std::uint64_t>(new Directory{dir});
  return 0;
}
int readdir_of(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags) {
  DIR* dir = reinterpret_cast<Directory*>(fi->fh)->dir;
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags{}) != 0) break;
  }
  return 0;
}
int releasedir_of(const char*, fuse_file_info* fi) {
  auto* directory = reinterpret_cast<Directory*>(fi->fh);
  ::closedir(directory->dir);
  delete directory;
  return 0;
}
int fsyncdir_of(const char*, int, fuse_file_info* fi) {
  return result(::fsync(::dirfd(reinterpret_cast<Directory*>(fi->fh)->dir)));
}

fuse_operations operations() {
  fuse_operations ops{};
  ops.init = init;
  ops.getattr = getattr;
  ops.access = access_of;
  ops.readlink = readlink_of;
  ops.mknod = mknod_of;
  ops.mkdir = mkdir_of;
  ops.unlink = unlink_of;
  ops.rmdir = rmdir_of;
  ops.symlink = symlink_of;
  ops.rename = rename_of;
  ops.link = link_of;
  ops.chmod = chmod_of;
  ops.chown = chown_of;
  ops.truncate = truncate_of;
  ops.utimens = utimens_of;
  ops.open = open_of;
  ops.create = create_of;
  ops.read = read_of;
  ops.write = write_of;
  ops.statfs = statfs_of;
  ops.flush = flush_of;
  ops.release = release_of;
  ops.fsync = fsync_of;
  ops.lock = lock_of;
  ops.opendir = opendir_of;
  ops.readdir = readdir_of;
  ops.releasedir = releasedir_of;
  ops.fsyncdir = fsyncdir_of;
  return ops;
}

int usage() {
  std::fprintf(stderr,
               "usage: share-fs [--no-locks] [--foreground] BACKING MOUNTPOINT\n"
               "  Without --foreground it returns once mounted and serves in the background.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ::umask(0);  // the kernel has applied the caller's
  Share s;
  bool foreground = false;
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-locks") {
      s.no_locks = true;
    } else if (arg == "--foreground") {
      foreground = true;
    } else if (!arg.starts_with("-") && operands.size() < 2) {
      operands.push_back(arg);
    } else {
      return usage();
    }
  }
  if (operands.size() != 2) return usage();
  s.backing = ::open(operands[0].c_str(), O_RDONLY | O_DIRECTORY);
  if (s.backing < 0) {
    std::fprintf(stderr, "share-fs: %s: %s\n", operands[0].c_str(), std::strerror(errno));
    return 1;
  }
  // Every user may reach the mount (the tests run hosts as several users);
  // the backing directory's modes decide the rest.
  std::vector<std::string> words{argv[0], "-o", "fsname=share,subtype=share,allow_other,default_permissions"};
  if (foreground) words.emplace_back("-f");
  words.push_back(operands[1]);
  std::vector<char*> fuse_argv;
  for (std::string& word : words) fuse_argv.push_back(word.data());
  const fuse_operations ops = operations();
  return fuse_main(static_cast<int>(fuse_argv.size()), fuse_argv.data(), &ops, &s);
}
