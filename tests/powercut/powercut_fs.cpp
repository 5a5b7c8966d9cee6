// powercut-fs: an in-memory file system that keeps what was not flushed apart
// from what was, and on command forgets the former, as a power cut would.
// One thread serves both the FUSE requests and the control socket, so that
// a control command falls between two requests, never inside one.

#define FUSE_USE_VERSION 314
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "protocol.h"
#include "state.h"

namespace powercut {

namespace {

// The kernel keeps no entry or attribute (and, with direct_io, no page), so
// that a process that looks after a cut sees exactly what the state holds.
constexpr double no_caching = 0.0;

State& state_of(fuse_req_t req) { return *static_cast<State*>(fuse_req_userdata(req)); }

timespec now() {
  timespec time{};
  ::clock_gettime(CLOCK_REALTIME, &time);
  return time;
}

// A directory's size is its number of entries, another node's the length of its data. st_blocks
// counts units of 512 bytes whatever st_blksize says, rounded up: 513 bytes give (513 + 511) / 512
// = 2.
struct stat stat_of(const State& state, Ino ino, const Node& node) {
  struct stat st {};
  st.st_ino = ino;
  st.st_mode = node.mode;
  st.st_nlink = state.link_count(ino);
  st.st_uid = node.uid;
  st.st_gid = node.gid;
  st.st_size = static_cast<off_t>(S_ISDIR(node.mode) ? node.entries.size() : node.data.size());
  st.st_blksize = 4096;
  st.st_blocks = (st.st_size + 511) / 512;
  st.st_atim = node.atime;
  st.st_mtim = node.mtime;
  st.st_ctim = node.ctime;
  return st;
}

fuse_entry_param entry_of(State& state, Ino ino) {
  fuse_entry_param entry{};
  entry.ino = ino;
  entry.attr = stat_of(state, ino, state.live.at(ino));
  entry.attr_timeout = no_caching;
  entry.entry_timeout = no_caching;
  return entry;
}

void reply_entry(fuse_req_t req, Ino ino) {
  const fuse_entry_param entry = entry_of(state_of(req), ino);
  fuse_reply_entry(req, &entry);
}

void reply_attr(fuse_req_t req, Ino ino) {
  State& state = state_of(req);
  const struct stat st = stat_of(state, ino, state.live.at(ino));
  fuse_reply_attr(req, &st, no_caching);
}

// The inode of a request, or nullptr after replying: an inode the kernel
// still knows but a cut took away is stale.
Node* find_node(fuse_req_t req, Ino ino) {
  Node* node = state_of(req).find(ino);
  if (node == nullptr) fuse_reply_err(req, ESTALE);
  return node;
}

// As with find_node, nullptr means the error has been sent: the caller must return without a
// second reply, since a FUSE request takes exactly one.
Node* find_dir(fuse_req_t req, Ino ino) {
  Node* node = find_node(req, ino);
  if (node != nullptr && !S_ISDIR(node->mode)) {
    fuse_reply_err(req, ENOTDIR);
    return nullptr;
  }
  return node;
}

// A new inode under name in parent, or 0 after replying with the error.
Ino make_node(fuse_req_t req, Ino parent, const char* name, mode_t mode, const char* op, std::string data = {}) {
  State& state = state_of(req);
  Node* dir = find_dir(req, parent);
  if (dir == nullptr) return 0;
  if (dir->entries.contains(name)) {
    fuse_reply_err(req, EEXIST);
    return 0;
  }
  const fuse_ctx* caller = fuse_req_ctx(req);
  Node node;
  node.mode = mode;
  node.uid = caller->uid;
  node.gid = caller->gid;
  node.atime = node.mtime = node.ctime = dir->mtime = dir->ctime = now();
  node.data = std::move(data);
  // dir is used again after add, so adding a node must not move the nodes already held.
  const Ino ino = state.add(std::move(node));
  dir->entries[name] = ino;
  state.namespace_changed(parent);
  // Counted last: an armed cut falls right after the N-th operation, so the entry must be in place
  // by then. The other handlers keep the same order.
  state.count_op(op, ino);
  return ino;
}

void lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  const Node* dir = find_dir(req, parent);
  if (dir == nullptr) return;
  const auto entry = dir->entries.find(name);
  if (entry == dir->entries.end()) return (void)fuse_reply_err(req, ENOENT);
  reply_entry(req, entry->second);
}

void getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  if (find_node(req, ino) != nullptr) reply_attr(req, ino);
}

// However many attributes a request sets, it counts as one operation. A size for something other
// than a regular file is refused before any change, so an error leaves the node as it was.
void setattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info*) {
  State& state = state_of(req);
  Node* node = find_node(req, ino);
  if (node == nullptr) return;
  const timespec time = now();
  if (to_set & FUSE_SET_ATTR_SIZE) {
    if (!S_ISREG(node->mode)) return (void)fuse_reply_err(req, S_ISDIR(node->mode) ? EISDIR : EINVAL);
    node->data.resize(static_cast<std::size_t>(attr->st_size));
    node->mtime = time;
  }
  // Keeps the type bits: chmod 0600 on 0100644 gives 0100600.
  if (to_set & FUSE_SET_ATTR_MODE) node->mode = (node->mode & S_IFMT) | (attr->st_mode & 07777);
  if (to_set & FUSE_SET_ATTR_UID) node->uid = attr->st_uid;
  if (to_set & FUSE_SET_ATTR_GID) node->gid = attr->st_gid;
  if (to_set & FUSE_SET_ATTR_ATIME) node->atime = attr->st_atim;
  // The _NOW forms are tested after the plain ones, so that the server's clock wins when a request
  // carries both bits.
  if (to_set & FUSE_SET_ATTR_ATIME_NOW) node->atime = time;
  if (to_set & FUSE_SET_ATTR_MTIME) node->mtime = attr->st_mtim;
  if (to_set & FUSE_SET_ATTR_MTIME_NOW) node->mtime = time;
  node->ctime = time;
  if (to_set & FUSE_SET_ATTR_SIZE) state.size_changed(ino);
  state.attributes_changed(ino);
  state.count_op("setattr", ino);
  reply_attr(req, ino);
}

void readlink(fuse_req_t req, fuse_ino_t ino) {
  const Node* node = find_node(req, ino);
  if (node == nullptr) return;
  if (!S_ISLNK(node->mode)) return (void)fuse_reply_err(req, EINVAL);
  fuse_reply_readlink(req, node->data.c_str());
}

void mknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t) {
  if (!S_ISREG(mode) && !S_ISFIFO(mode) && !S_ISSOCK(mode)) return (void)fuse_reply_err(req, EPERM);
  if (const Ino ino = make_node(req, parent, name, mode, "mknod")) reply_entry(req, ino);
}

void mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
  if (const Ino ino = make_node(req, parent, name, mode | S_IFDIR, "mkdir")) reply_entry(req, ino);
}

// The target is stored as the node's data, where readlink finds it and stat_of takes its length as
// the size.
void symlink(fuse_req_t req, const char* target, fuse_ino_t parent, const char* name) {
  if (const Ino ino = make_node(req, parent, name, S_IFLNK | 0777, "symlink", target)) reply_entry(req, ino);
}

void create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
  const Ino ino = make_node(req, parent, name, mode, "create");
  if (ino == 0) return;
  // create also opens the file, and no open request follows, so direct_io must be set here as well
  // as in open.
  fi->direct_io = 1;
  const fuse_entry_param entry = entry_of(state_of(req), ino);
  fuse_reply_create(req, &entry, fi);
}

// All refusals come before the first change, so an error leaves node and directory untouched. The
// node's ctime moves too, because its link count does.
void link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t newparent, const char* newname) {
  State& state = state_of(req);
  Node* node = find_node(req, ino);
  if (node == nullptr) return;
  if (S_ISDIR(node->mode)) return (void)fuse_reply_err(req, EPERM);
  Node* dir = find_dir(req, newparent);
  if (dir == nullptr) return;
  if (dir->entries.contains(newname)) return (void)fuse_reply_err(req, EEXIST);
  dir->entries[newname] = ino;
  node->ctime = dir->mtime = dir->ctime = now();
  state.namespace_changed(newparent);
  state.count_op("link", ino);
  reply_entry(req, ino);
}

// Serves both unlink and rmdir; directory says which type the name must have. Just the name is
// erased here, not the node in state.live, so node can still be changed after the erase.
void remove(fuse_req_t req, fuse_ino_t parent, const char* name, bool directory) {
  State& state = state_of(req);
  Node* dir = find_dir(req, parent);
  if (dir == nullptr) return;
  const auto entry = dir->entries.find(name);
  if (entry == dir->entries.end()) return (void)fuse_reply_err(req, ENOENT);
  const Ino ino = entry->second;
  Node& node = state.live.at(ino);
  if (S_ISDIR(node.mode) != directory) return (void)fuse_reply_err(req, directory ? ENOTDIR : EISDIR);
  if (!node.entries.empty()) return (void)fuse_reply_err(req, ENOTEMPTY);
  dir->entries.erase(entry);
  node.ctime = dir->mtime = dir->ctime = now();
  state.namespace_changed(parent);
  state.count_op(directory ? "rmdir" : "unlink", ino);
  fuse_reply_err(req, 0);
}

void unlink(fuse_req_t req, fuse_ino_t parent, const char* name) { remove(req, parent, name, false); }
void rmdir(fuse_req_t req, fuse_ino_t parent, const char* name) { remove(req, parent, name, true); }

// The kernel has already refused a directory moved below itself, and made a
// rename between two names of one inode a no-op.
int rename_entries(State& state, Node& from, const char* name, Node& to, const char* newname, unsigned flags) {
  // Every error in this function returns before the first change, so rename can reply with it and
  // has nothing to undo.
  if (flags & ~static_cast<unsigned>(RENAME_NOREPLACE | RENAME_EXCHANGE)) return EINVAL;
  const auto source = from.entries.find(name);
  if (source == from.entries.end()) return ENOENT;
  const auto target = to.entries.find(newname);
  if (flags & RENAME_EXCHANGE) {
    if (target == to.entries.end()) return ENOENT;
    // Swaps the inode numbers behind the two names, in one directory or across two: a at 5 and b
    // at 7 become a at 7 and b at 5. Types do not matter here, so a file may trade places with a
    // directory.
    std::swap(source->second, target->second);
    return 0;
  }
  const Ino moved = source->second;
  if (target != to.entries.end()) {
    if (flags & RENAME_NOREPLACE) return EEXIST;
    const bool moved_dir = S_ISDIR(state.live.at(moved).mode);
    const Node& replaced = state.live.at(target->second);
    // A directory may replace only an empty directory, and anything else only a non-directory: a
    // directory moved over a file gives ENOTDIR, a file over a directory EISDIR.
    if (S_ISDIR(replaced.mode) != moved_dir) return moved_dir ? ENOTDIR : EISDIR;
    if (!replaced.entries.empty()) return ENOTEMPTY;
  }
  // moved was copied before, because the erase invalidates source. Assigning by name then either
  // adds newname or points it at the moved inode in place of the replaced one.
  from.entries.erase(source);
  to.entries[newname] = moved;
  return 0;
}

void rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newparent, const char* newname,
            unsigned int flags) {
  State& state = state_of(req);
  Node* from = find_dir(req, parent);
  if (from == nullptr) return;
  Node* to = find_dir(req, newparent);
  if (to == nullptr) return;
  // Looked up beforehand, because the name is gone or points elsewhere afterwards. The 0 for a
  // missing name goes unused: rename_entries then returns an error.
  const Ino moved = from->entries.contains(name) ? from->entries.at(name) : 0;
  if (const int error = rename_entries(state, *from, name, *to, newname, flags))
    return (void)fuse_reply_err(req, error);
  from->mtime = from->ctime = to->mtime = to->ctime = now();
  state.namespace_changed(parent);
  // A rename within one directory is reported to the state once, one across two directories for
  // each of them; either way it counts as a single operation.
  if (newparent != parent) state.namespace_changed(newparent);
  state.count_op("rename", moved);
  fuse_reply_err(req, 0);
}

void open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  State& state = state_of(req);
  Node* node = find_node(req, ino);
  if (node == nullptr) return;
  if (S_ISDIR(node->mode)) return (void)fuse_reply_err(req, EISDIR);
  // Only an open that truncates changes anything, so a plain open is not counted and does not
  // shift the step at which an armed cut falls.
  if (fi->flags & O_TRUNC) {
    node->data.clear();
    node->mtime = node->ctime = now();
    state.size_changed(ino);
    state.attributes_changed(ino);
    state.count_op("open O_TRUNC", ino);
  }
  fi->direct_io = 1;
  fuse_reply_open(req, fi);
}

void read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
  const Node* node = find_node(req, ino);
  if (node == nullptr) return;
  // An offset past the end is drawn back to it, which gives an empty reply, the sign of end of
  // file. With 10 bytes held, a read of 4 at offset 8 gives 2 bytes, and at 12 none.
  const std::size_t start = std::min(static_cast<std::size_t>(offset), node->data.size());
  fuse_reply_buf(req, node->data.data() + start, std::min(size, node->data.size() - start));
}

void write(fuse_req_t req, fuse_ino_t ino, const char* bytes, size_t size, off_t offset, fuse_file_info*) {
  State& state = state_of(req);
  Node* node = find_node(req, ino);
  if (node == nullptr) return;
  const auto start = static_cast<std::size_t>(offset);
  // A write beyond the end fills the gap with zeros: 10 bytes held and 4 written at offset 20 make
  // 24, with zeros at 10 to 19.
  if (start + size > node->data.size()) node->data.resize(start + size);
  std::copy_n(bytes, size, node->data.begin() + static_cast<std::ptrdiff_t>(start));
  node->mtime = node->ctime = now();
  state.count_op("write", ino);
  fuse_reply_write(req, size);
}

void fsync(fuse_req_t req, fuse_ino_t ino, int datasync, fuse_file_info*) {
  State& state = state_of(req);
  if (find_node(req, ino) == nullptr) return;
  // Flushes are counted like changes, and after they take effect, so a cut armed at an fsync falls
  // when the flush is done.
  state.fsync(ino, datasync != 0);
  state.count_op(datasync != 0 ? "fdatasync" : "fsync", ino);
  fuse_reply_err(req, 0);
}

// A directory listing is taken at opendir, so that names removed or added
// while a process reads it neither shift nor repeat the others.
struct Listed {
  std::string name;
  Ino ino;
  mode_t mode;
};
using Listing = std::vector<Listed>;

void opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  const State& state = state_of(req);
  const Node* dir = find_dir(req, ino);
  if (dir == nullptr) return;
  // ".." names the directory itself: nothing reads its inode number.
  auto* listing = new Listing{{".", ino, dir->mode}, {"..", ino, dir->mode}};
  for (const auto& [name, child] : dir->entries) listing->push_back({name, child, state.live.at(child).mode});
  // The handle owns the listing until releasedir deletes it; readdir gets it back from fh and
  // reads nothing from the state.
  fi->fh = reinterpret_cast<std::uint64_t>(listing);
  fuse_reply_open(req, fi);
}

void readdir(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
  const auto& listing = *reinterpret_cast<const Listing*>(fi->fh);
  std::vector<char> buffer(size);
  std::size_t used = 0;
  // offset is the index of the next entry to return, since each entry carries i + 1: after a reply
  // that ends with index 4, the kernel asks again from 5. An empty reply means the end of the
  // listing.
  for (auto i = static_cast<std::size_t>(offset); i < listing.size(); ++i) {
    struct stat st {};
    st.st_ino = listing[i].ino;
    st.st_mode = listing[i].mode;
    const std::size_t needed = fuse_add_direntry(req, buffer.data() + used, size - used, listing[i].name.c_str(), &st,
                                                 static_cast<off_t>(i + 1));
    // fuse_add_direntry returns the size it needs and writes nothing when that does not fit; the
    // entry then opens the next reply.
    if (needed > size - used) break;
    used += needed;
  }
  fuse_reply_buf(req, buffer.data(), used);
}

void releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  delete reinterpret_cast<Listing*>(fi->fh);
  fuse_reply_err(req, 0);
}

void fsyncdir(fuse_req_t req, fuse_ino_t ino, int, fuse_file_info*) {
  State& state = state_of(req);
  if (find_dir(req, ino) == nullptr) return;
  state.fsyncdir(ino);
  state.count_op("fsyncdir", ino);
  fuse_reply_err(req, 0);
}

// A 4 GiB disk, less what the files hold.
void statfs(fuse_req_t req, fuse_ino_t) {
  const State& state = state_of(req);
  constexpr fsblkcnt_t block = 4096;
  constexpr fsblkcnt_t blocks = 1 << 20;
  fsblkcnt_t used = 0;
  // Rounds each node up to whole blocks: 1 byte takes 1, 4097 bytes take 2. Nodes without data
  // take none.
  for (const auto& [ino, node] : state.live) used += (node.data.size() + block - 1) / block;
  struct statvfs st {};
  st.f_bsize = st.f_frsize = block;
  st.f_blocks = blocks;
  st.f_bfree = st.f_bavail = blocks - std::min(used, blocks);
  st.f_files = blocks;
  st.f_ffree = st.f_favail = blocks - state.live.size();
  st.f_namemax = 255;
  fuse_reply_statfs(req, &st);
}

// flock and fcntl locks are left to the kernel, which keeps them locally when
// the file system implements neither getlk/setlk nor flock.
fuse_lowlevel_ops operations() {
  // Handlers not set here stay null, and libfuse answers for them. Files need no release, because
  // open and create put nothing in fi->fh; opendir does, hence releasedir.
  fuse_lowlevel_ops ops{};
  ops.lookup = lookup;
  ops.getattr = getattr;
  ops.setattr = setattr;
  ops.readlink = readlink;
  ops.mknod = mknod;
  ops.mkdir = mkdir;
  ops.unlink = unlink;
  ops.rmdir = rmdir;
  ops.symlink = symlink;
  ops.rename = rename;
  ops.link = link;
  ops.open = open;
  ops.read = read;
  ops.write = write;
  ops.fsync = fsync;
  ops.opendir = opendir;
  ops.readdir = readdir;
  ops.releasedir = releasedir;
  ops.fsyncdir = fsyncdir;
  ops.statfs = statfs;
  ops.create = create;
  return ops;
}

std::string control(State& state, const std::string& line) {
  std::istringstream words(line);
  std::string command, argument, extra;
  words >> command >> argument >> extra;
  if (command == "arm" && extra.empty()) {
    const auto after_ops = parse_count(argument);
    if (!after_ops) return "error arm needs a count of operations";
    state.arm(*after_ops);
    return "ok";
  }
  if (!argument.empty()) return "error '" + command + "' takes no argument";
  if (command == "status") return "ok " + status_line(state.status());
  if (command == "apply") {
    std::string error;
    return state.apply(error) ? "ok" : "error " + error;
  }
  if (command == "reset") {
    state.reset();
    return "ok";
  }
  if (command == "cut") {
    state.cut();
    return "ok";
  }
  if (command == "sync") {
    state.sync();
    return "ok";
  }
  return "error unknown command '" + line + "' (status, reset, arm N, apply, cut, sync)";
}

void serve_control(int listener, State& state) {
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  // A client that connects and says nothing must not stall the file system.
  const timeval timeout{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string line;
  // Reads byte by byte up to a newline, the end of the stream, an error or timeout, or 256
  // characters; whatever came by then is taken as the command.
  for (char c; line.size() < 256 && ::read(fd, &c, 1) == 1 && c != '\n';) line += c;
  // MSG_NOSIGNAL keeps a client that has already gone from ending the server with SIGPIPE.
  const std::string answer = control(state, line) + "\n";
  ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  ::close(fd);
}

int listen_on(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero that the cleared address supplies: with the
  // 108 bytes of Linux, 107 characters fit. The cause goes out through errno, which run prints.
  if (path.native().size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  path.native().copy(address.sun_path, path.native().size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    const int saved_errno = errno;
    ::close(fd);
    errno = saved_errno;
    return -1;
  }
  return fd;
}

// fuse_session_loop with the control socket beside the FUSE device.
void serve(fuse_session* session, int listener, State& state) {
  fuse_buf buffer{};
  while (!fuse_session_exited(session)) {
    pollfd fds[] = {{fuse_session_fd(session), POLLIN, 0}, {listener, POLLIN, 0}};
    // Waits without limit. A signal ends the wait with EINTR, and the loop condition then sees
    // whether libfuse's handler has ended the session.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::perror("powercut-fs: poll");
      break;
    }
    if (fds[1].revents & POLLIN) serve_control(listener, state);
    // Any event counts, not just POLLIN, so that an error or hang-up on the device reaches
    // fuse_session_receive_buf, whose result ends the loop.
    if (fds[0].revents != 0) {
      const int received = fuse_session_receive_buf(session, &buffer);
      if (received == -EINTR) continue;
      if (received <= 0) break;  // unmounted
      fuse_session_process_buf(session, &buffer);
    }
  }
  // libfuse allocates buffer.mem at the first receive and uses it again for later ones; freeing it
  // is left to the caller.
  std::free(buffer.mem);
}

int usage() {
  std::fprintf(stderr,
               "usage: powercut-fs --mode strict|metadata-eager --control SOCKET [--foreground [--trace]] MOUNTPOINT\n"
               "  Without --foreground it returns once mounted and serves in the background.\n"
               "  --trace prints each counted operation to standard error.\n");
  return 2;
}

// Returns 2 for a bad command line, 1 when the server could not start and 0 after it has served.
// Startup goes from socket to session, signal handlers and mount, then into the serving loop; the
// teardown runs the other way.
int run(int argc, char** argv) {
  std::optional<Mode> mode;
  std::filesystem::path control_path;
  std::string mountpoint;
  bool foreground = false;
  bool trace = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mode" && i + 1 < argc) {
      mode = parse_mode(argv[++i]);
      if (!mode) return usage();
    } else if (arg == "--control" && i + 1 < argc) {
      control_path = std::filesystem::absolute(argv[++i]);  // the background server runs in /
    } else if (arg == "--foreground") {
      foreground = true;
    } else if (arg == "--trace") {
      trace = true;
    } else if (mountpoint.empty() && !arg.starts_with("-")) {
      mountpoint = arg;
    } else {
      return usage();
    }
  }
  if (!mode || control_path.empty() || mountpoint.empty()) return usage();

  State state(*mode, ::getuid(), ::getgid());
  state.trace = trace;
  // The socket listens before the mount exists, but a client gets no answer until serve runs,
  // which comes after the mount. That is what makes an answer a sign that the file system is up.
  const int listener = listen_on(control_path);
  if (listener < 0) {
    std::fprintf(stderr, "powercut-fs: control socket %s: %s\n", control_path.c_str(), std::strerror(errno));
    return 1;
  }
  // default_permissions has the kernel check access by mode and owner, so the handlers do not
  // check it themselves.
  std::string program = argv[0], option = "-o", options = "fsname=powercut,subtype=powercut,default_permissions";
  char* fuse_argv[] = {program.data(), option.data(), options.data()};
  fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
  const fuse_lowlevel_ops ops = operations();
  fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, &state);
  int status = 1;
  if (session != nullptr && fuse_set_signal_handlers(session) == 0) {
    if (fuse_session_mount(session, mountpoint.c_str()) == 0) {
      // fuse_daemonize forks, and the parent exits there. It comes after the mount, so that the
      // parent's exit means mounted, and before serve, so that the child answers the requests.
      if (!foreground) fuse_daemonize(0);
      serve(session, listener, state);
      fuse_session_unmount(session);
      status = 0;
    }
    fuse_remove_signal_handlers(session);
  }
  if (session != nullptr) fuse_session_destroy(session);
  fuse_opt_free_args(&args);
  ::close(listener);
  ::unlink(control_path.c_str());
  return status;
}

}  // namespace

}  // namespace powercut

int main(int argc, char** argv) { return powercut::run(argc, argv); }
