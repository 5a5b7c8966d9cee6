#pragma once
// The file system's two states, inode by inode: what the processes see (live)
// and what would survive a power cut (durable); the rules that carry a change
// from the first to the second; and the counter that places an armed cut.

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "protocol.h"

namespace powercut {

using Ino = std::uint64_t;
inline constexpr Ino root_ino = 1;

struct Node {
  mode_t mode = 0;  // type and permission bits
  uid_t uid = 0;
  gid_t gid = 0;
  timespec atime{};
  timespec mtime{};
  timespec ctime{};
  std::string data;                    // a file's bytes or a symlink's target
  std::map<std::string, Ino> entries;  // a directory's names
};

using Nodes = std::map<Ino, Node>;

class State {
 public:
  State(Mode mode, uid_t uid, gid_t gid);

  // What the processes see; the FUSE requests read and change it directly,
  // then call the matching *_changed below and count_op.
  Nodes live;

  Node* find(Ino ino);
  Ino add(Node node);  // a new live inode; inode numbers are never reused
  nlink_t link_count(Ino ino) const;

  // The durability rules: what reaches the durable state, and when.
  void namespace_changed(Ino dir);   // entries added, removed or renamed in dir
  void attributes_changed(Ino ino);  // mode, owner or times
  void size_changed(Ino ino);        // truncated or extended by setattr
  void fsync(Ino ino, bool datasync);
  void fsyncdir(Ino dir);

  // Called once after every request that changed the state.
  void count_op(const char* name, Ino ino);
  bool trace = false;  // print each counted request to stderr

  // The control commands.
  void reset();
  void arm(std::uint64_t after_ops);
  bool apply(std::string& error);
  void cut();
  void sync();
  Status status() const;

 private:
  Node& durable_node(Ino ino);
  void persist_entries(Ino dir);
  void restore(const Nodes& nodes);

  Mode mode_;
  Nodes durable_;
  Ino next_ino_ = root_ino + 1;
  std::uint64_t ops_ = 0;
  std::optional<std::uint64_t> armed_;
  std::optional<Nodes> durable_at_cut_;
};

}  // namespace powercut
