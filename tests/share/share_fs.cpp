// share-fs: one backing directory shown at a mount point, as a network share
// shows a server's directory to a client machine. Mount it twice over one
// backing directory and each mount is a machine of its own: its own inodes,
// cache and flock (flock is left to the kernel, which keeps it per mount, as
// share clients keep it per machine), while byte-range locks reach the
// backing file, so that the two mounts exclude each other as a server's
// clients do.
//
// Each inode the kernel knows holds the backing file open (O_PATH), as a
// server holds a file that a client has open: a file replaced by a rename
// stays what an open of it reads, on either mount.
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
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Names and attributes are asked afresh at each use, as a share's client
// does at each open (close-to-open consistency): an open after the other
// mount has replaced a file finds the new one, at its new size.
constexpr double entry_seconds = 0.0;
constexpr double attribute_seconds = 0.0;

struct Inode {
  int fd = -1;  // O_PATH
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t lookups = 0;
};

struct Share {
  Inode root;
  int root_directory = -1;  // for statfs
  bool no_locks = false;
  std::mutex mutex;
  std::map<std::pair<dev_t, ino_t>, std::unique_ptr<Inode>> inodes;
  // The server's side of each lock owner's locks, per backing file.
  struct Holder {
    int fd = -1;
    std::set<std::uint64_t> handles;  // the open files through which it locked
  };
  std::map<std::pair<std::uint64_t, Inode*>, Holder> holders;
};

Share& share_of(fuse_req_t req) { return *static_cast<Share*>(fuse_req_userdata(req)); }

Inode& inode_of(fuse_req_t req, fuse_ino_t ino) {
  return ino == FUSE_ROOT_ID ? share_of(req).root : *reinterpret_cast<Inode*>(ino);
}

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int stat_of(int fd, struct stat* st) { return ::fstatat(fd, "", st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW); }

// The entry of `name` in `parent`, counted as one more lookup of its inode.
int look_up(fuse_req_t req, Inode& parent, const char* name, fuse_entry_param* entry) {
  *entry = {};
  const int fd = ::openat(parent.fd, name, O_PATH | O_NOFOLLOW);
  if (fd < 0) return errno;
  if (stat_of(fd, &entry->attr) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  Share& share = share_of(req);
  Inode* inode = nullptr;
  {
    const std::lock_guard guard(share.mutex);
    auto& slot = share.inodes[{entry->attr.st_dev, entry->attr.st_ino}];
    if (slot) {
      ::close(fd);
    } else {
      slot = std::make_unique<Inode>(Inode{fd, entry->attr.st_dev, entry->attr.st_ino, 0});
    }
    inode = slot.get();
    ++inode->lookups;
  }
  entry->ino = reinterpret_cast<fuse_ino_t>(inode);
  entry->attr_timeout = attribute_seconds;
  entry->entry_timeout = entry_seconds;
  return 0;
}

void reply_entry(fuse_req_t req, Inode& parent, const char* name) {
  fuse_entry_param entry{};
  if (const int error = look_up(req, parent, name, &entry); error != 0) {
    fuse_reply_err(req, error);
  } else {
    fuse_reply_entry(req, &entry);
  }
}

// What a caller creates is the caller's, as on the server it would be; in a
// setgid directory its group is the directory's, which the server gave it.
void give_to_caller(fuse_req_t req, Inode& parent, const char* name) {
  const fuse_ctx* caller = fuse_req_ctx(req);
  struct stat directory {};
  const bool keeps_group = stat_of(parent.fd, &directory) == 0 && (directory.st_mode & S_ISGID) != 0;
  ::fchownat(parent.fd, name, caller->uid, keeps_group ? static_cast<gid_t>(-1) : caller->gid, AT_SYMLINK_NOFOLLOW);
}

void reply_created(fuse_req_t req, Inode& parent, const char* name, int status) {
  if (status != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  give_to_caller(req, parent, name);
  reply_entry(req, parent, name);
}

void forget_one(fuse_req_t req, fuse_ino_t ino, std::uint64_t count) {
  if (ino == FUSE_ROOT_ID) return;
  Share& share = share_of(req);
  Inode& inode = inode_of(req, ino);
  const std::lock_guard guard(share.mutex);
  inode.lookups -= count;
  if (inode.lookups == 0) {
    ::close(inode.fd);
    share.inodes.erase({inode.dev, inode.ino});
  }
}

void reply_attributes(fuse_req_t req, Inode& inode) {
  struct stat st {};
  if (stat_of(inode.fd, &st) != 0) {
    fuse_reply_err(req, errno);
  } else {
    fuse_reply_attr(req, &st, attribute_seconds);
  }
}

void op_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) { reply_entry(req, inode_of(req, parent), name); }

void op_forget(fuse_req_t req, fuse_ino_t ino, std::uint64_t count) {
  forget_one(req, ino, count);
  fuse_reply_none(req);
}

void op_forget_multi(fuse_req_t req, size_t count, fuse_forget_data* forgets) {
  for (size_t i = 0; i < count; ++i) forget_one(req, forgets[i].ino, forgets[i].nlookup);
  fuse_reply_none(req);
}

void op_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) { reply_attributes(req, inode_of(req, ino)); }

void op_setattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info* fi) {
  Inode& inode = inode_of(req, ino);
  const std::string path = proc_path(inode.fd);
  const int fd = fi != nullptr ? static_cast<int>(fi->fh) : -1;
  int status = 0;
  if (status == 0 && (to_set & FUSE_SET_ATTR_MODE) != 0) {
    status = fd >= 0 ? ::fchmod(fd, attr->st_mode) : ::chmod(path.c_str(), attr->st_mode);
  }
  if (status == 0 && (to_set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) != 0) {
    const uid_t uid = (to_set & FUSE_SET_ATTR_UID) != 0 ? attr->st_uid : static_cast<uid_t>(-1);
    const gid_t gid = (to_set & FUSE_SET_ATTR_GID) != 0 ? attr->st_gid : static_cast<gid_t>(-1);
    status = ::fchownat(inode.fd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
  }
  if (status == 0 && (to_set & FUSE_SET_ATTR_SIZE) != 0) {
    status = fd >= 0 ? ::ftruncate(fd, attr->st_size) : ::truncate(path.c_str(), attr->st_size);
  }
  if (status == 0 && (to_set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME)) != 0) {
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if ((to_set & FUSE_SET_ATTR_ATIME_NOW) != 0) {
      times[0].tv_nsec = UTIME_NOW;
    } else if ((to_set & FUSE_SET_ATTR_ATIME) != 0) {
      times[0] = attr->st_atim;
    }
    if ((to_set & FUSE_SET_ATTR_MTIME_NOW) != 0) {
      times[1].tv_nsec = UTIME_NOW;
    } else if ((to_set & FUSE_SET_ATTR_MTIME) != 0) {
      times[1] = attr->st_mtim;
    }
    status = fd >= 0 ? ::futimens(fd, times) : ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  if (status != 0) {
    fuse_reply_err(req, errno);
  } else {
    reply_attributes(req, inode);
  }
}

void op_readlink(fuse_req_t req, fuse_ino_t ino) {
  char target[PATH_MAX + 1];
  const ssize_t length = ::readlinkat(inode_of(req, ino).fd, "", target, PATH_MAX);
  if (length < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  target[length] = '\0';
  fuse_reply_readlink(req, target);
}

void op_mknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t device) {
  Inode& directory = inode_of(req, parent);
  reply_created(req, directory, name, ::mknodat(directory.fd, name, mode, device));
}

void op_mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
  Inode& directory = inode_of(req, parent);
  reply_created(req, directory, name, ::mkdirat(directory.fd, name, mode));
}

void op_symlink(fuse_req_t req, const char* target, fuse_ino_t parent, const char* name) {
  Inode& directory = inode_of(req, parent);
  reply_created(req, directory, name, ::symlinkat(target, directory.fd, name));
}

void op_link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t parent, const char* name) {
  Inode& directory = inode_of(req, parent);
  if (::linkat(AT_FDCWD, proc_path(inode_of(req, ino).fd).c_str(), directory.fd, name, AT_SYMLINK_FOLLOW) != 0) {
    fuse_reply_err(req, errno);
  } else {
    reply_entry(req, directory, name);
  }
}

void reply_status(fuse_req_t req, int status) { fuse_reply_err(req, status == 0 ? 0 : errno); }

void op_unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
  reply_status(req, ::unlinkat(inode_of(req, parent).fd, name, 0));
}

void op_rmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
  reply_status(req, ::unlinkat(inode_of(req, parent).fd, name, AT_REMOVEDIR));
}

void op_rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t new_parent, const char* new_name,
               unsigned int flags) {
  reply_status(req, ::renameat2(inode_of(req, parent).fd, name, inode_of(req, new_parent).fd, new_name, flags));
}

void reply_opened(fuse_req_t req, fuse_file_info* fi, int fd) {
  if (fd < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fi->fh = static_cast<std::uint64_t>(fd);
  fuse_reply_open(req, fi);
}

void op_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  // The kernel has resolved the name: what is open is this inode.
  reply_opened(req, fi, ::open(proc_path(inode_of(req, ino).fd).c_str(), fi->flags & ~(O_NOFOLLOW | O_CREAT)));
}

void op_create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
  Inode& directory = inode_of(req, parent);
  const int fd = ::openat(directory.fd, name, fi->flags | O_CREAT | O_NOFOLLOW, mode);
  if (fd < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  give_to_caller(req, directory, name);
  fuse_entry_param entry{};
  if (const int error = look_up(req, directory, name, &entry); error != 0) {
    ::close(fd);
    fuse_reply_err(req, error);
    return;
  }
  fi->fh = static_cast<std::uint64_t>(fd);
  fuse_reply_create(req, &entry, fi);
}

void op_read(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
  std::vector<char> buffer(size);
  const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer.data(), size, offset);
  if (n < 0) {
    fuse_reply_err(req, errno);
  } else {
    fuse_reply_buf(req, buffer.data(), static_cast<size_t>(n));
  }
}

void op_write(fuse_req_t req, fuse_ino_t, const char* data, size_t size, off_t offset, fuse_file_info* fi) {
  const ssize_t n = ::pwrite(static_cast<int>(fi->fh), data, size, offset);
  if (n < 0) {
    fuse_reply_err(req, errno);
  } else {
    fuse_reply_write(req, static_cast<size_t>(n));
  }
}

void op_fsync(fuse_req_t req, fuse_ino_t, int data_only, fuse_file_info* fi) {
  const int fd = static_cast<int>(fi->fh);
  reply_status(req, data_only != 0 ? ::fdatasync(fd) : ::fsync(fd));
}

// --- Byte-range locks --------------------------------------------------------

// The server's lock of `owner` on `inode`'s file, opened on first use.
int holder_fd(Share& share, Inode& inode, fuse_file_info* fi, bool create) {
  const std::lock_guard guard(share.mutex);
  const std::pair key{fi->lock_owner, &inode};
  auto it = share.holders.find(key);
  if (it == share.holders.end()) {
    if (!create) return -1;
    // A description of its own: one open file may be shared by several
    // owners (a process's threads, its children).
    const std::string path = proc_path(static_cast<int>(fi->fh));
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return -errno;
    it = share.holders.emplace(key, Share::Holder{fd, {}}).first;
  }
  it->second.handles.insert(fi->fh);
  return it->second.fd;
}

// Drops the locks of the owners that locked through this open file and no
// longer have another: an OFD lock's owner is the open file itself.
void release_holders(Share& share, std::uint64_t handle) {
  const std::lock_guard guard(share.mutex);
  for (auto it = share.holders.begin(); it != share.holders.end();) {
    it->second.handles.erase(handle);
    if (it->second.handles.empty()) {
      ::close(it->second.fd);
      it = share.holders.erase(it);
    } else {
      ++it;
    }
  }
}

int server_lock(int fd, int command, struct flock* lock) {
  lock->l_pid = 0;  // OFD locks name no process
  return ::fcntl(fd, command, lock) == 0 ? 0 : errno;
}

void op_getlk(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, struct flock* lock) {
  Share& share = share_of(req);
  if (share.no_locks) {
    fuse_reply_err(req, ENOLCK);
    return;
  }
  const int fd = holder_fd(share, inode_of(req, ino), fi, true);
  if (fd < 0) {
    fuse_reply_err(req, -fd);
    return;
  }
  if (const int error = server_lock(fd, F_OFD_GETLK, lock); error != 0) {
    fuse_reply_err(req, error);
  } else {
    fuse_reply_lock(req, lock);
  }
}

void op_setlk(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, struct flock* lock, int sleep) {
  Share& share = share_of(req);
  const bool unlock = lock->l_type == F_UNLCK;
  if (share.no_locks) {
    fuse_reply_err(req, unlock ? 0 : ENOLCK);
    return;
  }
  const int fd = holder_fd(share, inode_of(req, ino), fi, !unlock);
  if (fd == -1 && unlock) {
    fuse_reply_err(req, 0);
  } else if (fd < 0) {
    fuse_reply_err(req, -fd);
  } else {
    fuse_reply_err(req, server_lock(fd, sleep != 0 ? F_OFD_SETLKW : F_OFD_SETLK, lock));
  }
}

// A close: the closing process's POSIX locks on the file go.
void op_flush(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Share& share = share_of(req);
  if (!share.no_locks) {
    if (const int fd = holder_fd(share, inode_of(req, ino), fi, false); fd >= 0) {
      struct flock all {};
      all.l_type = F_UNLCK;
      all.l_whence = SEEK_SET;
      server_lock(fd, F_OFD_SETLK, &all);
    }
  }
  fuse_reply_err(req, 0);
}

void op_release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  release_holders(share_of(req), fi->fh);
  reply_status(req, ::close(static_cast<int>(fi->fh)));
}

// --- Directories -------------------------------------------------------------

struct Directory {
  DIR* dir = nullptr;
  off_t offset = 0;
};

Directory& directory_of(fuse_file_info* fi) { return *reinterpret_cast<Directory*>(fi->fh); }

void op_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  const int fd = ::openat(inode_of(req, ino).fd, ".", O_RDONLY | O_DIRECTORY);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    fuse_reply_err(req, error);
    return;
  }
  fi->fh = reinterpret_cast<std::uint64_t>(new Directory{dir, 0});
  fuse_reply_open(req, fi);
}

void op_readdir(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
  Directory& directory = directory_of(fi);
  if (offset != directory.offset) {
    ::seekdir(directory.dir, offset);
    directory.offset = offset;
  }
  std::vector<char> buffer(size);
  size_t used = 0;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(directory.dir);
    if (entry == nullptr) break;
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    const off_t next = ::telldir(directory.dir);
    const size_t length = fuse_add_direntry(req, buffer.data() + used, size - used, entry->d_name, &st, next);
    if (length > size - used) {
      ::seekdir(directory.dir, directory.offset);  // this entry comes in the next call
      break;
    }
    used += length;
    directory.offset = next;
  }
  fuse_reply_buf(req, buffer.data(), used);
}

void op_releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  Directory* directory = &directory_of(fi);
  ::closedir(directory->dir);
  delete directory;
  fuse_reply_err(req, 0);
}

void op_fsyncdir(fuse_req_t req, fuse_ino_t, int, fuse_file_info* fi) {
  reply_status(req, ::fsync(::dirfd(directory_of(fi).dir)));
}

void op_statfs(fuse_req_t req, fuse_ino_t) {
  struct statvfs st {};
  if (::fstatvfs(share_of(req).root_directory, &st) != 0) {
    fuse_reply_err(req, errno);
  } else {
    fuse_reply_statfs(req, &st);
  }
}

fuse_lowlevel_ops operations() {
  fuse_lowlevel_ops ops{};
  ops.lookup = op_lookup;
  ops.forget = op_forget;
  ops.forget_multi = op_forget_multi;
  ops.getattr = op_getattr;
  ops.setattr = op_setattr;
  ops.readlink = op_readlink;
  ops.mknod = op_mknod;
  ops.mkdir = op_mkdir;
  ops.symlink = op_symlink;
  ops.link = op_link;
  ops.unlink = op_unlink;
  ops.rmdir = op_rmdir;
  ops.rename = op_rename;
  ops.open = op_open;
  ops.create = op_create;
  ops.read = op_read;
  ops.write = op_write;
  ops.flush = op_flush;
  ops.release = op_release;
  ops.fsync = op_fsync;
  ops.getlk = op_getlk;
  ops.setlk = op_setlk;
  ops.opendir = op_opendir;
  ops.readdir = op_readdir;
  ops.releasedir = op_releasedir;
  ops.fsyncdir = op_fsyncdir;
  ops.statfs = op_statfs;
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
  Share share;
  bool foreground = false;
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-locks") {
      share.no_locks = true;
    } else if (arg == "--foreground") {
      foreground = true;
    } else if (!arg.starts_with("-") && operands.size() < 2) {
      operands.push_back(arg);
    } else {
      return usage();
    }
  }
  if (operands.size() != 2) return usage();
  share.root.fd = ::open(operands[0].c_str(), O_PATH | O_DIRECTORY);
  share.root_directory = ::open(operands[0].c_str(), O_RDONLY | O_DIRECTORY);
  if (share.root.fd < 0 || share.root_directory < 0) {
    std::fprintf(stderr, "share-fs: %s: %s\n", operands[0].c_str(), std::strerror(errno));
    return 1;
  }
  // Every user may reach the mount (the tests run hosts as several users);
  // the kernel checks the backing files' modes.
  std::string program = argv[0], option = "-o", options = "fsname=share,subtype=share,allow_other,default_permissions";
  char* fuse_argv[] = {program.data(), option.data(), options.data()};
  fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
  const fuse_lowlevel_ops ops = operations();
  fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, &share);
  int status = 1;
  if (session != nullptr && fuse_set_signal_handlers(session) == 0) {
    if (fuse_session_mount(session, operands[1].c_str()) == 0) {
      fuse_daemonize(foreground ? 1 : 0);
      status = fuse_session_loop_mt(session, 0) == 0 ? 0 : 1;
      fuse_session_unmount(session);
    }
    fuse_remove_signal_handlers(session);
  }
  if (session != nullptr) fuse_session_destroy(session);
  fuse_opt_free_args(&args);
  return status;
}
