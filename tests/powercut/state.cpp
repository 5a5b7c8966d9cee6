#include "state.h"

#include <cstdio>
#include <ctime>

namespace powercut {

namespace {

void copy_attributes(const Node& from, Node& to) {
  to.mode = from.mode;
  to.uid = from.uid;
  to.gid = from.gid;
  to.atime = from.atime;
  to.mtime = from.mtime;
  to.ctime = from.ctime;
}

}  // namespace

State::State(Mode mode, uid_t uid, gid_t gid) : mode_(mode) {
  Node root;
  root.mode = S_IFDIR | 0755;
  root.uid = uid;
  root.gid = gid;
  ::clock_gettime(CLOCK_REALTIME, &root.mtime);
  root.atime = root.ctime = root.mtime;
  live[root_ino] = root;
  durable_[root_ino] = root;
}

Node* State::find(Ino ino) {
  const auto it = live.find(ino);
  return it == live.end() ? nullptr : &it->second;
}

Ino State::add(Node node) {
  live[next_ino_] = std::move(node);
  return next_ino_++;
}

// Counted from the entries, so that no separate count can drift from them.
nlink_t State::link_count(Ino ino) const {
  const Node& node = live.at(ino);
  nlink_t links = 0;
  if (S_ISDIR(node.mode)) {
    links = 2;
    for (const auto& [name, child] : node.entries)
      if (S_ISDIR(live.at(child).mode)) ++links;
    return links;
  }
  for (const auto& [dir_ino, dir] : live)
    for (const auto& [name, child] : dir.entries)
      if (child == ino) ++links;
  return links;
}

// An inode that reaches the durable state for the first time carries its
// attributes (and a symlink its target, which never changes) but no data:
// a file's bytes need an fsync of their own.
Node& State::durable_node(Ino ino) {
  const auto [it, inserted] = durable_.try_emplace(ino);
  if (inserted) {
    const Node& node = live.at(ino);
    copy_attributes(node, it->second);
    if (S_ISLNK(node.mode)) it->second.data = node.data;
  }
  return it->second;
}

void State::persist_entries(Ino dir) {
  const Node& node = live.at(dir);
  Node& durable = durable_node(dir);
  copy_attributes(node, durable);
  durable.entries = node.entries;
  for (const auto& [name, child] : node.entries) durable_node(child);
}

void State::namespace_changed(Ino dir) {
  if (mode_ == Mode::metadata_eager) persist_entries(dir);
}

void State::attributes_changed(Ino ino) {
  if (mode_ == Mode::metadata_eager) copy_attributes(live.at(ino), durable_node(ino));
}

// A journalling file system commits a new size with the metadata; the bytes
// below it that were never written back read as zeros.
void State::size_changed(Ino ino) {
  if (mode_ == Mode::metadata_eager) durable_node(ino).data.resize(live.at(ino).data.size());
}

// fdatasync persists the bytes and the size (needed to read them back, as
// Linux's fdatasync does); fsync also mode, owner and times. Neither makes
// the file's name durable: that takes the directory's fsync in strict mode.
void State::fsync(Ino ino, bool datasync) {
  const Node& node = live.at(ino);
  Node& durable = durable_node(ino);
  durable.data = node.data;
  if (!datasync) copy_attributes(node, durable);
}

void State::fsyncdir(Ino dir) { persist_entries(dir); }

void State::count_op(const char* name, Ino ino) {
  ++ops_;
  if (trace)
    std::fprintf(stderr, "powercut-fs: op %llu: %s inode %llu\n", static_cast<unsigned long long>(ops_), name,
                 static_cast<unsigned long long>(ino));
  if (armed_ && ops_ == *armed_) durable_at_cut_ = durable_;
}

void State::reset() {
  ops_ = 0;
  armed_.reset();
  durable_at_cut_.reset();
}

void State::arm(std::uint64_t after_ops) {
  reset();
  armed_ = after_ops;
  if (after_ops == 0) durable_at_cut_ = durable_;
}

bool State::apply(std::string& error) {
  if (!armed_) {
    error = "no cut is armed";
    return false;
  }
  if (!durable_at_cut_) {
    error = "the armed cut after op " + std::to_string(*armed_) + " was not reached (ops=" + std::to_string(ops_) + ")";
    return false;
  }
  restore(*durable_at_cut_);
  return true;
}

void State::cut() { restore(durable_); }

void State::sync() { durable_ = live; }

// After a cut the processes see the durable state; inodes that were never
// durable are gone, and requests on them fail with ESTALE.
void State::restore(const Nodes& nodes) {
  live = nodes;
  durable_ = nodes;
  reset();
}

Status State::status() const { return {ops_, armed_, durable_at_cut_.has_value(), mode_}; }

}  // namespace powercut
