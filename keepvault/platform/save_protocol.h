#pragma once
// How saves of a bank take turns and name their copies: the same on Windows
// and POSIX, and for every program that edits a bank, so that hosts of either
// build, tools and other programs on one bank exclude each other.
//
// The bank file N in directory D is locked by an exclusive lock of one byte,
// at lock_offset(N), of the file D/Keepvault.lock, which holds no data. A
// save takes it before it reads N and keeps it until the replace is flushed.
// Each save writes its copy under a name of its own, N.<16 hex digits>.kvsave,
// so that no save ever touches another's; a copy found under the lock was
// left by a save that died.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace keepvault::platform::save_protocol {

// The lock file, in the bank file's directory.
inline constexpr std::string_view lock_file_name = "Keepvault.lock";

// The end of a copy's name; earlier builds named theirs N.kvsave, and before
// them N.<anything>.kvtmp.
inline constexpr std::string_view copy_suffix = ".kvsave";
inline constexpr std::string_view earlier_copy_suffix = ".kvtmp";

// How long a save waits for the bank's lock before it fails: a crowd of a
// hundred hosts saving one bank in turn, at a few milliseconds a save, is
// served within it, and a host that never lets go holds up a step no longer.
inline constexpr std::chrono::seconds lock_wait_bound{5};

// A copy that earlier builds (which took another lock) left, or any copy
// where no lock could be taken, is removed only once it has not been written
// for this long: such a save takes milliseconds, so a live one is never this
// old.
inline constexpr std::chrono::seconds unlocked_copy_age_min{60};

// A copy of this protocol found under a lock that holds off only the saves of
// one Wine server is removed once it has not been written for this long: no
// live save's copy (written, flushed and renamed in milliseconds) reaches it.
inline constexpr std::chrono::seconds server_locked_copy_age_min{5};

// The offset of the byte that locks bank file `name`: FNV-1a (64 bits) over
// its bytes with ASCII letters upper-cased, as Windows names ignore case,
// reduced below 2^31 so that every server's 32-bit lock range holds it.
std::uint64_t lock_offset(std::string_view name);

// The name of a save's own copy of `name`, made from 64 bits that no other
// save uses.
std::string copy_name(std::string_view name, std::uint64_t unique);

enum class CopyKind {
  none,      // no copy of the file
  locked,    // a copy written under the lock: N.<16 hex digits>.kvsave
  unlocked,  // a copy of an earlier build: N.kvsave, N.<anything>.kvtmp
};

// What a directory entry is to bank file `name`. With `ignore_case`, the
// entry's name and `name` are compared with ASCII letters in either case.
CopyKind copy_kind(std::string_view entry, std::string_view name, bool ignore_case);

// What the lock that a save holds proves of the other saves of its file.
enum class HeldLock {
  none,       // no lock: the file system gives no byte-range locks
  exclusive,  // every other save of the file is held off
  // Wine on a file system without byte-range locks answers a lock with
  // success and keeps it in its own server: only the saves of that server
  // are held off, not native hosts or other prefixes.
  within_one_server,
};

// Whether a save removes a copy of its file, found while it holds `lock`,
// given how long ago the copy was last written.
bool copy_removable(CopyKind kind, HeldLock lock, std::chrono::seconds unwritten_for);

// The mode of a new lock file: read and write for everyone who may write its
// directory (directory mode 2775 gives 0664, 0700 gives 0600).
constexpr unsigned lock_file_mode(unsigned directory_mode) { return directory_mode & 0666u; }

// The pauses between tries of a busy lock: short at first, so that a crowd
// hands the lock over quickly, growing to a millisecond; ended by the bound.
class LockWait {
 public:
  explicit LockWait(std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now())
      : deadline_(start + lock_wait_bound) {}
  // The pause before the next try, or none when the bound has passed.
  bool next_pause(std::chrono::microseconds& pause);

 private:
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::microseconds pause_{50};
};

}  // namespace keepvault::platform::save_protocol
