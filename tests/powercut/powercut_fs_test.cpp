// powercut-fs proven on itself: what a cut keeps and drops in each mode; a
// save without flushes, which it must catch, and the atomic save, which must
// leave the old bank or the new one at every step; the calls and locks that
// a saving process uses on the mount; and powercut-ctl.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "mount.h"
#include "tests/support/files.h"

namespace powercut {
namespace {

namespace fs = std::filesystem;

// Throws with the current errno, so it must directly follow the call it judges; gtest reports the
// exception as a failure of the running test.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::system_error(errno, std::generic_category(), what);
}

// Owns one descriptor. Copying is deleted because two owners would close the same number twice,
// and the scope of an Fd decides when the file is closed.
class Fd {
 public:
  // The mode 0644 matters only when O_CREAT makes the file. O_CLOEXEC keeps the descriptor out of
  // the shell that ctl starts.
  Fd(const fs::path& path, int flags) : fd(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {
    check(fd >= 0, "open " + path.string());
  }
  ~Fd() { ::close(fd); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  const int fd;
};

// On a new file these flags lead to two counted operations, create and write. On an existing file
// the truncation comes first as a change of its own, which an eager cut can keep without the
// bytes.
constexpr int put_flags = O_WRONLY | O_CREAT | O_TRUNC;

// The bytes written at offset 0 through one open with these flags, then
// fdatasync before the close if asked.
void write_file(const fs::path& path, const std::string& bytes, int flags, bool datasync = false) {
  Fd file(path, flags);
  // A short write counts as a failure, so a case never goes on with half of its bytes in place.
  check(::pwrite(file.fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
        "write " + path.string());
  if (datasync) check(::fdatasync(file.fd) == 0, "fdatasync " + path.string());
}

// Read-only is the default because a directory cannot be opened for writing, and fsync accepts
// such a descriptor.
void fsync_path(const fs::path& path, int flags = O_RDONLY) {
  Fd file(path, flags);
  check(::fsync(file.fd) == 0, "fsync " + path.string());
}

// Keeps a missing file apart from an empty one: bytes_of gives "" for the latter, and an empty
// bank is one of the results the save cases look for.
const std::string absent = "<absent>";

std::string bytes_of(const fs::path& path) { return keepvault::test::read_file(path).value_or(absent); }

// Every name below dir: a file's bytes, "-> target" for a symlink, "" for a
// directory (whose name ends in "/").
using Tree = std::map<std::string, std::string>;

Tree tree_of(const fs::path& dir) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).string();
    // The symlink test comes first because is_directory follows links: a link to a directory would
    // otherwise be listed as a directory.
    if (entry.is_symlink())
      tree[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      tree[name + "/"] = "";
    else
      tree[name] = bytes_of(entry.path());
  }
  return tree;
}

// The start of every case: a directory with the bank "old", all durable.
fs::path fresh_bank_dir(const Mount& mount) {
  const fs::path dir = mount.root() / "Data";
  fs::remove_all(dir);
  fs::create_directory(dir);
  write_file(dir / "bank", "old", put_flags);
  // Without this sync, strict mode would hold neither the directory nor the bank as durable, and a
  // cut would take "old" away as well.
  mount.sync();
  return dir;
}

// Gives each test a mount of its own in the mode of its parameter. The mount is optional because
// it may be made only after the check for /dev/fuse; a skip in SetUp keeps the test body from
// running, so mount() is not called on an empty optional.
class Mounted : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    if (::access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "/dev/fuse is absent: no FUSE file system can be mounted";
    mount_.emplace(GetParam());
  }
  const Mount& mount() const { return *mount_; }
  bool eager() const { return GetParam() == Mode::metadata_eager; }

 private:
  std::optional<Mount> mount_;
};

// gtest accepts only letters, digits and underscores in a parameter's name, so the hyphenated
// protocol name "metadata-eager" cannot be used here.
std::string mode_test_name(const ::testing::TestParamInfo<Mode>& info) {
  return info.param == Mode::strict ? "Strict" : "MetadataEager";
}

using CutTest = Mounted;
INSTANTIATE_TEST_SUITE_P(EachMode, CutTest, ::testing::Values(Mode::metadata_eager, Mode::strict), mode_test_name);

// One row of the cut table: the steps run on a fresh bank directory, the cut follows, and the
// whole tree must then equal the column of the mode under test.
struct CutCase {
  const char* steps_name;
  std::function<void(const fs::path& dir)> steps;
  Tree eager;
  Tree strict;
  const char* why;
};

const std::vector<CutCase> cut_cases = {
    {"a new file written, no flush",
     [](const fs::path& d) { write_file(d / "new", "data", put_flags); },
     {{"bank", "old"}, {"new", ""}},
     {{"bank", "old"}},
     "a new name is durable at once when metadata is eager; its bytes never are without fsync"},
    {"a new file written and fdatasynced",
     [](const fs::path& d) { write_file(d / "new", "data", put_flags, true); },
     {{"bank", "old"}, {"new", "data"}},
     {{"bank", "old"}},
     "strictly, the name needs the directory's fsync"},
    {"a new file fdatasynced, its directory fsynced",
     [](const fs::path& d) {
       write_file(d / "new", "data", put_flags, true);
       // The fdatasync gave the inode its durable bytes but no durable name; this fsync records
       // the name that leads to them.
       fsync_path(d);
     },
     {{"bank", "old"}, {"new", "data"}},
     {{"bank", "old"}, {"new", "data"}},
     "everything was flushed"},
    {"the bank overwritten in place, no flush",
     [](const fs::path& d) { write_file(d / "bank", "NEW", O_WRONLY); },
     {{"bank", "old"}},
     {{"bank", "old"}},
     "written bytes live in memory until fsync"},
    {"the bank overwritten in place and fdatasynced",
     [](const fs::path& d) { write_file(d / "bank", "NEW", O_WRONLY, true); },
     {{"bank", "NEW"}},
     {{"bank", "NEW"}},
     "fdatasync persists the bytes"},
    {"the bank truncated on open and rewritten, no flush",
     [](const fs::path& d) { write_file(d / "bank", "new", put_flags); },
     {{"bank", ""}},
     {{"bank", "old"}},
     "an eager journal commits the truncation but not the bytes: the empty file of ext4"},
    {"the bank renamed, no directory fsync",
     [](const fs::path& d) { fs::rename(d / "bank", d / "moved"); },
     {{"moved", "old"}},
     {{"bank", "old"}},
     "strictly, a rename waits for the directory's fsync"},
    {"the bank renamed, the directory fsynced",
     [](const fs::path& d) {
       fs::rename(d / "bank", d / "moved");
       // The directory's entries are persisted as a whole, so one fsync both drops "bank" and adds
       // "moved"; no cut can fall between the two.
       fsync_path(d);
     },
     {{"moved", "old"}},
     {{"moved", "old"}},
     "the rename was flushed"},
    {"the bank removed, no directory fsync",
     [](const fs::path& d) { fs::remove(d / "bank"); },
     {},
     {{"bank", "old"}},
     "strictly, an unlink waits for the directory's fsync"},
    {"a symlink made, no directory fsync",
     [](const fs::path& d) { fs::create_symlink("bank", d / "link"); },
     {{"bank", "old"}, {"link", "-> bank"}},
     {{"bank", "old"}},
     "a symlink is a namespace change"},
    {"a hard link made, the directory fsynced",
     [](const fs::path& d) {
       // The new name points at the inode whose bytes "old" are already durable, so the
       // directory's fsync is enough and the file needs none.
       fs::create_hard_link(d / "bank", d / "again");
       fsync_path(d);
     },
     {{"again", "old"}, {"bank", "old"}},
     {{"again", "old"}, {"bank", "old"}},
     "both names are durable"},
    {"a subdirectory with a flushed file, only the parent fsynced",
     [](const fs::path& d) {
       fs::create_directory(d / "sub");
       write_file(d / "sub" / "file", "x", put_flags, true);
       // Makes the name "sub" durable, but not what "sub" lists. In strict mode the bytes "x" are
       // then durable in an inode that no durable name reaches, so the tree shows an empty "sub/".
       fsync_path(d);
     },
     {{"bank", "old"}, {"sub/", ""}, {"sub/file", "x"}},
     {{"bank", "old"}, {"sub/", ""}},
     "strictly, each directory's entries need that directory's fsync"},
    {"the bank moved to another directory, only the target fsynced",
     [](const fs::path& d) {
       fs::create_directory(d / "other");
       // Makes "other" itself durable before the rename. Otherwise the later fsync of "other"
       // would keep entries of a directory that has no durable name in strict mode.
       fsync_path(d);
       fs::rename(d / "bank", d / "other" / "bank");
       // Records "bank" in the target only. The durable entries of the source still date from
       // before the rename and list "bank" too, so after a strict cut both names lead to the same
       // inode.
       fsync_path(d / "other");
     },
     {{"other/", ""}, {"other/bank", "old"}},
     {{"bank", "old"}, {"other/", ""}, {"other/bank", "old"}},
     "strictly, a rename across directories needs both fsynced: here the old name survives too"},
};

TEST_P(CutTest, KeepsWhatWasFlushedAndDropsTheRest) {
  for (const CutCase& c : cut_cases) {
    SCOPED_TRACE(std::string(c.steps_name) + ": " + c.why);
    // All the cases share one mount, so each must start by wiping what the last one left,
    // including what its cut brought back.
    const fs::path dir = fresh_bank_dir(mount());
    c.steps(dir);
    mount().cut();
    EXPECT_EQ(tree_of(dir), eager() ? c.eager : c.strict);
  }
}

TEST_P(CutTest, AFileHeldOpenReadsTheDurableBytesAfterTheCut) {
  const fs::path bank = fresh_bank_dir(mount()) / "bank";
  Fd file(bank, O_RDWR);
  const std::string written = "newer bytes";
  ASSERT_EQ(::pwrite(file.fd, written.data(), written.size(), 0), static_cast<ssize_t>(written.size()));
  char buffer[32];
  // Reading before the cut returns all 11 new bytes and gives the kernel a chance to cache them.
  // The read after the cut must still return the 3 bytes of "old", on the same descriptor.
  ASSERT_EQ(::pread(file.fd, buffer, sizeof buffer, 0), static_cast<ssize_t>(written.size()));
  mount().cut();
  const ssize_t length = ::pread(file.fd, buffer, sizeof buffer, 0);
  ASSERT_GE(length, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), "old") << "no page outlives the cut";
}

// Of the four combinations only fdatasync in strict mode loses the chmod: fsync persists the
// attributes in both modes, and eager mode commits them at the chmod itself.
TEST_P(CutTest, FsyncKeepsTheModeAndFdatasyncOnlyTheBytes) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "fsync" : "fdatasync");
    const fs::path bank = fresh_bank_dir(mount()) / "bank";
    const auto start_mode = fs::status(bank).permissions();
    fs::permissions(bank, fs::perms::owner_read | fs::perms::owner_write);
    {
      Fd file(bank, O_WRONLY);
      check((full ? ::fsync(file.fd) : ::fdatasync(file.fd)) == 0, "sync");
    }
    mount().cut();
    const bool chmod_kept = full || eager();
    EXPECT_EQ(fs::status(bank).permissions(), chmod_kept ? fs::perms::owner_read | fs::perms::owner_write : start_mode);
  }
}

// How the bank of a save looks after a cut at every step, from before its
// first operation to after its last.
struct Save {
  bool fdatasync;
  bool fsync_dir;
};

// The new bytes go to a second file and the rename puts it in the bank's place in one step. O_EXCL
// makes the save fail if a bank.tmp is left over, so each run starts with a real create.
void save(const fs::path& dir, const std::string& bytes, Save how) {
  write_file(dir / "bank.tmp", bytes, O_WRONLY | O_CREAT | O_EXCL, how.fdatasync);
  fs::rename(dir / "bank.tmp", dir / "bank");
  if (how.fsync_dir) fsync_path(dir);
}

// Repeats the same save with the cut one operation later each time. The save always runs to its
// end; applying the cut then puts back the durable state as it was after that many operations.
// Element n of the result is the bank after a cut at step n.
std::vector<std::string> bank_after_each_cut(const Mount& mount, Save how) {
  std::vector<std::string> banks;
  // The limit only stops a run in which every step is reported as reached; the loop normally ends
  // at the break.
  for (std::uint64_t step = 0; step < 100; ++step) {
    const fs::path dir = fresh_bank_dir(mount);
    // Arming sets the operation count to zero, so it must come after the setup, whose own
    // operations would otherwise use up the steps.
    mount.arm(step);
    save(dir, "new", how);
    const Status status = mount.status();
    if (!status.reached) {
      // A save without flushes has 3 operations: steps 0 to 3 are reached, and step 4 ends the
      // loop with ops=3, so 3 + 1 equals 4.
      EXPECT_EQ(status.ops + 1, step) << "the cut after the last operation must be the last reached";
      EXPECT_THROW(mount.apply(), std::runtime_error) << "a cut that was not reached cannot be applied";
      break;
    }
    mount.apply();
    banks.push_back(bytes_of(dir / "bank"));
  }
  return banks;
}

// The expected vectors are indexed by step, with index 0 for a cut before the first operation, so
// each holds one entry more than the save has operations.
struct SaveCase {
  const char* name;
  Save how;
  std::vector<std::string> eager;
  std::vector<std::string> strict;
  const char* why;
};

// The operations: create, write, [fdatasync], rename, [fsyncdir].
const std::vector<SaveCase> save_cases = {
    {"no flush",
     {false, false},
     {"old", "old", "old", ""},
     {"old", "old", "old", "old"},
     "the rename is durable before the bytes: an empty bank, the fault to catch"},
    {"fdatasync, no directory fsync",
     {true, false},
     {"old", "old", "old", "old", "new"},
     {"old", "old", "old", "old", "old"},
     "strictly, the saved bank is lost after the save returned"},
    {"fdatasync and directory fsync",
     {true, true},
     {"old", "old", "old", "old", "new", "new"},
     {"old", "old", "old", "old", "old", "new"},
     "old or new at every step, and new once the save returned"},
};

TEST_P(CutTest, SaveAtEveryStep) {
  for (const SaveCase& c : save_cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.why);
    // Comparing whole vectors checks the number of operations too: 4, 5 and 6 entries stand for
    // saves of 3, 4 and 5 operations.
    EXPECT_EQ(bank_after_each_cut(mount(), c.how), eager() ? c.eager : c.strict);
  }
}

// The calls a saving process (native or Wine) makes, on the live state.
using MountTest = Mounted;
// One mode is enough here, since these tests look at the live state and not at what a cut leaves.
INSTANTIATE_TEST_SUITE_P(Strict, MountTest, ::testing::Values(Mode::strict), mode_test_name);

// Follows the contents through the calls: the refused rename leaves a=A and b=B, the exchange
// gives a=B and b=A, and the last rename moves B from a to missing. The failed exchange in between
// must change nothing.
TEST_P(MountTest, RenameFlags) {
  const fs::path a = mount().root() / "a", b = mount().root() / "b";
  write_file(a, "A", put_flags);
  write_file(b, "B", put_flags);
  EXPECT_NE(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0);
  EXPECT_EQ(tree_of(mount().root()), (Tree{{"a", "B"}, {"b", "A"}}));
  const fs::path missing = mount().root() / "missing";
  EXPECT_NE(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, missing.c_str(), RENAME_EXCHANGE), 0);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, missing.c_str(), RENAME_NOREPLACE), 0);
  EXPECT_EQ(tree_of(mount().root()), (Tree{{"b", "A"}, {"missing", "B"}}));
}

TEST_P(MountTest, NamesLinksAndAttributes) {
  const fs::path root = mount().root();
  EXPECT_EQ(tree_of(root), Tree{}) << "nothing of the control interface shows in the mount";
  write_file(root / "file", "0123456789", put_flags);
  fs::create_symlink("file", root / "link");
  EXPECT_EQ(fs::read_symlink(root / "link"), "file");
  EXPECT_EQ(bytes_of(root / "link"), "0123456789");
  fs::create_hard_link(root / "file", root / "hard");
  EXPECT_EQ(fs::hard_link_count(root / "file"), 2u);

  // The edits go through "hard" and are read through "file", so both names must show one inode.
  // Ten bytes are cut to "0123", "xy" over the start gives "xy23", and "z" at offset 6 makes the
  // length 7 with zeros at offsets 4 and 5.
  fs::resize_file(root / "hard", 4);
  write_file(root / "hard", "xy", O_WRONLY);
  {
    Fd file(root / "hard", O_WRONLY);
    check(::pwrite(file.fd, "z", 1, 6) == 1, "write past the end");
  }
  // The length is given because the string would otherwise end at the first zero byte.
  EXPECT_EQ(bytes_of(root / "file"), std::string("xy23\0\0z", 7)) << "a gap reads as zeros";

  const timespec times[2] = {{1000, 5}, {2000, 7}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "file").c_str(), times, 0), 0);
  ASSERT_EQ(::chmod((root / "file").c_str(), 0640), 0);
  // Only root may give a file to another owner, so the owner is set and checked only then.
  const bool root_user = ::geteuid() == 0;
  if (root_user) {
    ASSERT_EQ(::chown((root / "file").c_str(), 1234, 5678), 0);
  }
  struct stat st {};
  // Reads the attributes through the other name, since they belong to the inode and not to the
  // name they were set through.
  ASSERT_EQ(::stat((root / "hard").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode, S_IFREG | 0640);
  EXPECT_EQ(st.st_atim.tv_sec, 1000);
  EXPECT_EQ(st.st_mtim.tv_sec, 2000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 7);
  if (root_user) {
    EXPECT_EQ(std::make_pair(st.st_uid, st.st_gid), std::make_pair(uid_t{1234}, gid_t{5678}));
  }

  fs::remove(root / "hard");
  EXPECT_EQ(fs::hard_link_count(root / "file"), 1u);
  fs::create_directories(root / "dir" / "sub");
  EXPECT_NE(::rmdir((root / "dir").c_str()), 0);
  EXPECT_EQ(errno, ENOTEMPTY);
  EXPECT_NE(::unlink((root / "dir").c_str()), 0);
  EXPECT_EQ(errno, EISDIR);
  struct statvfs disk {};
  ASSERT_EQ(::statvfs(root.c_str(), &disk), 0);
  EXPECT_GT(disk.f_bavail, 0u);
}

TEST_P(MountTest, ListingWhileRemovingSeesEveryName) {
  const fs::path dir = mount().root() / "leftovers";
  fs::create_directory(dir);
  // Many long names: the listing takes several getdents calls, with removals between.
  std::vector<std::string> names;
  // The numbers run from 100 to 399 at equal width, so the names are already in sorted order and
  // can be compared with the sorted listing.
  for (int i = 0; i < 300; ++i) names.push_back(std::to_string(100 + i) + std::string(200, 'x') + ".tmp");
  for (const std::string& name : names) write_file(dir / name, "", put_flags);
  std::vector<std::string> seen;
  for (const auto& entry : fs::directory_iterator(dir)) {
    seen.push_back(entry.path().filename().string());
    // Removing each name as it is listed shifts the rest of the directory. A listing that resumed
    // by position in the remaining entries would skip names.
    fs::remove(entry.path());
  }
  // A directory is listed in no promised order. Sorting keeps duplicates, so a name seen twice
  // fails the comparison as a missing one does.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, names);
  EXPECT_TRUE(fs::is_empty(dir));
}

// The kernel keeps flock and fcntl locks for the mount; two opens of one
// file conflict as on any local file system.
TEST_P(MountTest, FlockAndFcntlLocks) {
  const fs::path lock_file = mount().root() / "lock";
  write_file(lock_file, "", put_flags);
  for (const fs::path& path : {lock_file, mount().root()}) {
    SCOPED_TRACE("flock on " + path.string());
    // An flock belongs to the open and not to the process, so two opens in one process are enough
    // to make a conflict.
    Fd first(path, O_RDONLY), second(path, O_RDONLY);
    ASSERT_EQ(::flock(first.fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_NE(::flock(second.fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    ASSERT_EQ(::flock(first.fd, LOCK_UN), 0);
    EXPECT_EQ(::flock(second.fd, LOCK_EX | LOCK_NB), 0);
  }

  Fd first(lock_file, O_RDWR), second(lock_file, O_RDWR);
  // A length of zero, left by the initializer, covers the file to its end however it grows. The
  // zeroed l_pid is required by the open-file-description commands.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(first.fd, F_OFD_SETLK, &whole), 0);
  // A copy is needed because F_OFD_GETLK overwrites its argument with the lock that stands in the
  // way, or sets F_UNLCK if there is none.
  struct flock asked = whole;
  EXPECT_NE(::fcntl(second.fd, F_OFD_SETLK, &asked), 0);
  EXPECT_EQ(errno, EAGAIN);
  ASSERT_EQ(::fcntl(second.fd, F_OFD_GETLK, &asked), 0);
  EXPECT_EQ(asked.l_type, F_WRLCK);
  whole.l_type = F_UNLCK;
  // This lock would also conflict with the process-owned one taken next, even within this process,
  // so it has to go first.
  ASSERT_EQ(::fcntl(first.fd, F_OFD_SETLK, &whole), 0);

  // A process-owned lock, tried from another process.
  whole.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(first.fd, F_SETLK, &whole), 0);
  // Process-owned locks never conflict within one process and are not inherited over fork, so the
  // child is a true rival for the lock.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it runs neither the destructors of objects copied from the
  // parent nor the rest of the test.
  if (child == 0) {
    const int fd = ::open(lock_file.c_str(), O_RDWR);
    struct flock mine {};
    mine.l_type = F_WRLCK;
    mine.l_whence = SEEK_SET;
    // POSIX allows either error for a refused lock.
    const bool refused = ::fcntl(fd, F_SETLK, &mine) != 0 && (errno == EAGAIN || errno == EACCES);
    const bool seen = ::fcntl(fd, F_GETLK, &mine) == 0 && mine.l_type == F_WRLCK && mine.l_pid == ::getppid();
    ::_exit(refused && seen ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process was not refused the lock";
}

TEST_P(MountTest, PastItsDeadlineTheFileSystemIsKilledAndCallsFail) {
  // Declared outside the block because the last check needs the path after the destructor of the
  // mount has run.
  fs::path root;
  {
    const Mount late(Mode::strict, std::chrono::seconds(1));
    root = late.root();
    write_file(root / "file", "x", put_flags);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_THROW(late.status(), std::runtime_error);
    struct stat st {};
    EXPECT_NE(::stat((root / "file").c_str(), &st), 0);
    EXPECT_EQ(errno, ENOTCONN) << "a call on the mount fails instead of hanging";
  }
  EXPECT_FALSE(fs::exists(root.parent_path())) << "unmounted and removed all the same";
}

struct CtlResult {
  int exit_status;
  std::string output;
};

// Standard error is joined to the output so that the refusals can be compared as text. An exit
// status of -1 means that the program did not exit by itself.
CtlResult ctl(const std::string& arguments) {
  const std::string command = std::string(POWERCUT_CTL_PROGRAM) + " " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  check(pipe != nullptr, "popen " + command);
  CtlResult result{0, {}};
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Exit status 0 means done, 1 a refused or malformed command, and 2 a control socket that cannot
// be reached.
TEST_P(MountTest, ControlFromTheShell) {
  const std::string socket = mount().control().string() + " ";
  EXPECT_EQ(ctl(socket + "arm 2").exit_status, 0);
  write_file(mount().root() / "file", "x", put_flags);
  const CtlResult status = ctl(socket + "status");
  EXPECT_EQ(status.exit_status, 0);
  EXPECT_EQ(status.output, "ops=2 armed=2 reached=yes mode=strict\n");
  EXPECT_EQ(ctl(socket + "apply").exit_status, 0);
  // The cut after op 2 follows the create and the write, but nothing was flushed, so in strict
  // mode even the name is gone.
  EXPECT_EQ(bytes_of(mount().root() / "file"), absent);

  // Arming starts the count again and no change follows, so the message must say ops=0.
  ctl(socket + "arm 1");
  const CtlResult refused = ctl(socket + "apply");
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.output, "powercut-ctl: the armed cut after op 1 was not reached (ops=0)\n");
  EXPECT_EQ(ctl(socket + "arm x").exit_status, 1);
  EXPECT_EQ(ctl(socket + "power off").exit_status, 1);
  EXPECT_EQ(ctl(mount().control().string() + ".missing status").exit_status, 2);
}

}  // namespace
}  // namespace powercut
