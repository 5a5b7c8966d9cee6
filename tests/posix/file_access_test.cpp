// The POSIX file access through real files in a temporary directory: what a
// replace may and may not leave behind, on success and on failure.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/save_protocol.h"
#include "tests/support/files.h"

namespace keepvault {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::write_file;

// Larger than any file these tests replace.
constexpr std::uint64_t size_max = 1 << 20;

// What a ReadableFile gives, read in pieces of three bytes, as text.
std::optional<std::string> read_text(const fs::path& file) {
  auto readable = platform::ReadableFile::open(file.string());
  if (!readable) return std::nullopt;
  std::string text;
  char piece[3];
  while (const auto got = readable->read(piece)) {
    if (*got == 0) return text;
    text.append(piece, *got);
  }
  return std::nullopt;
}

// The present file's bytes, as a save's edit reads them, in small pieces.
std::optional<std::string> whole_of(platform::PresentFile* present) {
  if (present == nullptr) return std::nullopt;
  std::string bytes;
  char piece[7];
  while (const auto got = present->read(piece)) {
    if (*got == 0) return bytes;
    bytes.append(piece, *got);
  }
  return "a read failed";
}

// The splice that puts `bytes` in place of the whole present file.
platform::FileSplice all_replaced(platform::PresentFile* present, std::string bytes) {
  return {0, present == nullptr ? 0 : present->size, std::move(bytes)};
}

// A replace that puts `bytes` in place of whatever the file held.
bool replace_with(const fs::path& file, const std::string& bytes) {
  return platform::replace_file(file.string(), size_max,
                                [&](platform::PresentFile* present) { return all_replaced(present, bytes); });
}

int run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

// The names beside `file` in its directory but the lock file, which holds no
// data: copies left over, sorted.
std::vector<std::string> strays_beside(const fs::path& file) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(file.parent_path())) {
    const std::string name = item.path().filename().string();
    if (item.path() != file && name != platform::save_protocol::lock_file_name) names.push_back(name);
  }
  std::ranges::sort(names);
  return names;
}

struct Refused {
  fs::path file;
  std::optional<std::string> before;
  std::string skip;
  std::string undo;
};

class FileAccess : public ::testing::Test {
 protected:
  const test::TemporaryDirectory temporary_{"keepvault-files"};
  const fs::path directory_ = temporary_.path();
  const fs::path file_ = directory_ / "Keepvault1.ini";
};

TEST_F(FileAccess, CreatesTheFileAndReadsBackWhatWasWritten) {
  EXPECT_EQ(read_text(file_), std::nullopt) << "no file yet";
  std::optional<std::string> seen = "unset";
  ASSERT_TRUE(platform::replace_file(file_.string(), size_max, [&](platform::PresentFile* present) {
    seen = whole_of(present);
    return std::optional(all_replaced(present, "[Permanent]\r\nMemory0=1\r\n"));
  }));
  EXPECT_EQ(seen, std::nullopt) << "the edit is told there is no file";
  EXPECT_EQ(read_file(file_), "[Permanent]\r\nMemory0=1\r\n");
  EXPECT_EQ(read_text(file_), "[Permanent]\r\nMemory0=1\r\n");
  write_file(file_, "changed");
  EXPECT_EQ(read_text(file_), "changed") << "read afresh, nothing cached";
  ASSERT_TRUE(platform::replace_file(file_.string(), size_max, [&](platform::PresentFile* present) {
    seen = whole_of(present);
    return std::optional(all_replaced(present, "new"));
  }));
  EXPECT_EQ(seen, "changed") << "the edit is given the present bytes";
  EXPECT_EQ(read_file(file_), "new");
  EXPECT_TRUE(strays_beside(file_).empty());
}

// What is no file on the disk gives nothing of itself, at once: a FIFO
// keeps the bytes that a writer left in it, a device without a size (a link
// to /dev/zero) reads as empty, a directory fails.
TEST_F(FileAccess, AReadTakesNothingFromWhatIsNoFile) {
  const std::string waiting = "[Permanent]\r\nMemory0=1\r\n";
  struct Row {
    const char* what;
    std::function<void()> make;
  };
  int fifo_writer = -1;
  const Row rows[] = {
      {"a FIFO with bytes waiting",
       [&] {
         ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
         fifo_writer = ::open(file_.c_str(), O_RDWR | O_NONBLOCK);
         ASSERT_GE(fifo_writer, 0);
         ASSERT_EQ(::write(fifo_writer, waiting.data(), waiting.size()), static_cast<ssize_t>(waiting.size()));
       }},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file_); }},
      {"a directory", [&] { fs::create_directory(file_); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.make();
    EXPECT_EQ(read_text(file_).value_or(""), "");
    if (fifo_writer >= 0) {
      std::string left(waiting.size() + 1, '\0');
      EXPECT_EQ(::read(fifo_writer, left.data(), left.size()), static_cast<ssize_t>(waiting.size()));
      ::close(fifo_writer);
      fifo_writer = -1;
    }
    fs::remove(file_);
  }
}

// A read gives the file as it was when it was opened: what is added after
// the open is not read.
TEST_F(FileAccess, AReadEndsWhereTheFileEndedAtTheOpen) {
  write_file(file_, "[Permanent]\r\n");
  auto readable = platform::ReadableFile::open(file_.string());
  ASSERT_TRUE(readable.has_value());
  std::ofstream(file_, std::ios::app) << "Memory0=1\r\n";
  char piece[64];
  EXPECT_EQ(readable->read(piece), 13u);
  EXPECT_EQ(std::string(piece, 13), "[Permanent]\r\n");
  EXPECT_EQ(readable->read(piece), 0u);
}

// The new file is the old one's bytes around the splice, copied through
// whatever the edit read of them (several copy pieces on each side here); a
// splice beyond the file is refused and changes nothing.
TEST_F(FileAccess, CopiesTheBytesAroundTheSplice) {
  std::string before;
  for (int i = 0; before.size() < 300'000; ++i) before += "line " + std::to_string(i) + "\r\n";
  struct Case {
    std::uint64_t begin, end;
    std::size_t read;  // of the present file, before the edit answers
    const char* why;
  };
  const Case cases[] = {
      {150'001, 150'020, 0, "in the middle, nothing read"},
      {150'001, 150'001, 300'000, "an insertion, all read"},
      {0, 0, 10, "before the first byte"},
      {300'000, 300'000, 64, "after the last byte"},
      {65'536, 200'000, 100, "across copy pieces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    write_file(file_, before);
    ASSERT_TRUE(platform::replace_file(file_.string(), size_max, [&](platform::PresentFile* present) {
      std::string piece(c.read, '\0');
      EXPECT_EQ(present->read(piece), std::optional<std::size_t>(c.read));
      return std::optional(platform::FileSplice{c.begin, c.end, "<new>"});
    }));
    const auto begin = static_cast<std::size_t>(c.begin), end = static_cast<std::size_t>(c.end);
    EXPECT_EQ(read_file(file_), before.substr(0, begin) + "<new>" + before.substr(end));
    EXPECT_TRUE(strays_beside(file_).empty());
  }
  write_file(file_, before);
  EXPECT_FALSE(platform::replace_file(file_.string(), size_max, [&](platform::PresentFile* present) {
    return std::optional(platform::FileSplice{10, present->size + 1, "x"});
  }));
  EXPECT_EQ(read_file(file_), before);
  EXPECT_TRUE(strays_beside(file_).empty());
}

// Each file system refusal: the save fails, the file stays byte for byte and
// nothing is left beside it.
TEST_F(FileAccess, RefusedSavesChangeNothing) {
  struct Refusal {
    const char* what;
    // Sets up the refusal in `directory`: the file to save, its bytes before
    // (none: no file), a reason to skip, and what undoes the set-up.
    std::function<void(const fs::path& directory, Refused& setup)> set_up;
  };
  const std::string before = "; kept\r\n[Other]\r\nbig=" + std::string(20000, 'x') + "\r\n[Permanent]\r\nMemory0=1\r\n";
  const Refusal refusals[] = {
      {"a missing directory is not created",
       [](const fs::path& directory, Refused& setup) { setup.file = directory / "Data" / "Keepvault1.ini"; }},
      {"the path of a directory",
       [](const fs::path& directory, Refused& setup) {
         setup.file = directory / "Keepvault1.ini";
         fs::create_directory(setup.file);
       }},
      {"an immutable file",
       [&](const fs::path& directory, Refused& setup) {
         setup.file = directory / "Keepvault1.ini";
         setup.before = before;
         write_file(setup.file, before);
         if (run("chattr +i '" + setup.file.string() + "'") != 0) {
           setup.skip = "chattr +i is not supported here";
         } else {
           setup.undo = "chattr -i '" + setup.file.string() + "'";
         }
       }},
      {"a full disk: the copy cannot fit beside the file",
       [&](const fs::path& directory, Refused& setup) {
         const fs::path disk = directory / "disk";
         fs::create_directory(disk);
         if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
           setup.skip = "mounting a small tmpfs is not permitted here";
           return;
         }
         setup.undo = "umount '" + disk.string() + "'";
         setup.file = disk / "Keepvault1.ini";
         setup.before = before;
         write_file(setup.file, before);
         std::ofstream filler(disk / "filler", std::ios::binary);
         const std::string block(4096, 'f');
         while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
         }
       }},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    const test::TemporaryDirectory temporary{"keepvault-refused"};
    Refused setup;
    refusal.set_up(temporary.path(), setup);
    if (!setup.skip.empty()) {
      std::printf("skipped: %s: %s\n", refusal.what, setup.skip.c_str());
      if (!setup.undo.empty()) run(setup.undo);
      continue;
    }
    const fs::path directory = setup.file.parent_path();
    const std::vector<std::string> others_before =
        fs::is_directory(directory) ? strays_beside(setup.file) : std::vector<std::string>{};
    const bool written = replace_with(setup.file, before + "more");
    const std::optional<std::string> after =
        fs::is_regular_file(setup.file) ? read_file(setup.file) : std::optional<std::string>();
    const std::vector<std::string> others_after =
        fs::is_directory(directory) ? strays_beside(setup.file) : std::vector<std::string>{};
    if (!setup.undo.empty()) run(setup.undo);
    EXPECT_FALSE(written);
    EXPECT_EQ(after, setup.before);
    EXPECT_EQ(others_after, others_before) << "something is left beside the file";
    EXPECT_FALSE(fs::exists(temporary.path() / "Data")) << "a directory was created";
  }
}

TEST_F(FileAccess, ReplacedFileKeepsItsModeAndOwner) {
  write_file(file_, "[Permanent]\r\nMemory0=1\r\n");
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  const bool may_give_away = ::chown(file_.c_str(), 1234, 4321) == 0;
  struct stat before {};
  ASSERT_EQ(::stat(file_.c_str(), &before), 0);
  ASSERT_TRUE(replace_with(file_, "2"));
  struct stat after {};
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  if (may_give_away) {
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_gid, 4321u);
  }
  EXPECT_EQ(read_file(file_), "2");
  EXPECT_TRUE(strays_beside(file_).empty());
}

TEST_F(FileAccess, NewFileGetsTheUsualModeForTheUmask) {
  const mode_t old_mask = ::umask(027);
  const bool written = replace_with(file_, "1");
  ::umask(old_mask);
  ASSERT_TRUE(written);
  struct stat status {};
  ASSERT_EQ(::stat(file_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(FileAccess, AnEditThatChangesNothingLeavesTheFileUntouched) {
  ASSERT_TRUE(replace_with(file_, "kept"));
  const timespec long_ago[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), long_ago, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file_.c_str(), &before), 0);
  EXPECT_TRUE(platform::replace_file(file_.string(), size_max,
                                     [](platform::PresentFile*) { return std::optional<platform::FileSplice>(); }));
  struct stat after {};
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_TRUE(strays_beside(file_).empty());
}

// What a save finds beside the file under the lock: a copy of its own kind
// was left by a save that died; one of an earlier build, which took another
// lock, only once it is too old to be a live save's.
TEST_F(FileAccess, RemovesTheCopiesOfDeadSaves) {
  struct Stray {
    std::string name;
    int age_s;  // since its last write
    bool removed;
    const char* why;
  } const strays[] = {
      {"Keepvault1.ini.0123456789abcdef.kvsave", 0, true, "a save's own copy, found under the lock"},
      {"Keepvault1.ini.kvsave", 0, false, "an earlier build's copy, fresh: maybe a live save's"},
      {"Keepvault1.ini.kvsave", 61, true, "an earlier build's copy, a minute old"},
      {"Keepvault1.ini.123-4.kvtmp", 0, false, "an older build's copy, fresh"},
      {"Keepvault1.ini.123-4.kvtmp", 61, true, "an older build's copy, a minute old"},
      {"Keepvault2.ini.0123456789abcdef.kvsave", 3600, false, "another bank's copy"},
      {"Keepvault1.ini.notes", 3600, false, "not a copy"},
  };
  for (const Stray& stray : strays) {
    SCOPED_TRACE(stray.why);
    write_file(file_, "old");
    const fs::path path = directory_ / stray.name;
    write_file(path, "half a sa");
    const timespec written[2] = {{::time(nullptr) - stray.age_s, 0}, {::time(nullptr) - stray.age_s, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), written, 0), 0);
    ASSERT_TRUE(replace_with(file_, "new"));
    EXPECT_EQ(read_file(file_), "new");
    EXPECT_EQ(strays_beside(file_), stray.removed ? std::vector<std::string>{} : std::vector<std::string>{stray.name});
    fs::remove(path);
  }
}

// The lock file: made on the first save with read and write for everyone who
// may write the directory, whatever the umask, in the directory's group.
TEST_F(FileAccess, TheLockFileIsSharedAsTheDirectoryIs) {
  struct Case {
    mode_t directory_mode;
    mode_t lock_mode;
  } const cases[] = {{02775, 0664}, {0700, 0600}, {0777, 0666}, {0750, 0640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory_mode);
    const test::TemporaryDirectory temporary{"keepvault-lock-mode"};
    const fs::path data = temporary.path() / "Data";
    fs::create_directory(data);
    ASSERT_EQ(::chmod(data.c_str(), c.directory_mode), 0);
    const bool regrouped = ::chown(data.c_str(), static_cast<uid_t>(-1), 4243) == 0;
    const mode_t old_mask = ::umask(077);
    const bool written = replace_with(data / "Keepvault1.ini", "1");
    ::umask(old_mask);
    ASSERT_TRUE(written);
    struct stat status {};
    ASSERT_EQ(::lstat((data / "Keepvault.lock").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, c.lock_mode);
    EXPECT_EQ(status.st_size, 0) << "the lock file holds no data";
    if (regrouped) {
      EXPECT_EQ(status.st_gid, 4243u);
    }
  }
}

// Anything but a regular file at the lock file's name fails the save, which
// changes nothing, and is neither followed nor written.
TEST_F(FileAccess, ALockFileThatIsNoRegularFileFailsTheSave) {
  const fs::path lock = directory_ / "Keepvault.lock";
  const fs::path target = temporary_.path() / "target";
  struct Case {
    const char* what;
    std::function<int()> make;
  } const cases[] = {
      {"a link to a file", [&] { return ::symlink(target.c_str(), lock.c_str()); }},
      {"a dangling link", [&] { return ::symlink((temporary_.path() / "nowhere").c_str(), lock.c_str()); }},
      {"a FIFO", [&] { return ::mkfifo(lock.c_str(), 0666); }},
      {"a directory", [&] { return ::mkdir(lock.c_str(), 0777); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(target, "the victim's");
    write_file(file_, "old");
    ASSERT_EQ(c.make(), 0);
    EXPECT_FALSE(replace_with(file_, "new"));
    EXPECT_EQ(read_file(file_), "old");
    EXPECT_EQ(read_file(target), "the victim's");
    EXPECT_FALSE(fs::exists(temporary_.path() / "nowhere"));
    fs::remove(lock);
    fs::remove(target);
  }
}

// Takes the lock byte of `name` in `directory` as another saver does.
class LockHolder {
 public:
  LockHolder(const fs::path& directory, std::string_view name)
      : fd_(::open((directory / "Keepvault.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    struct flock byte {};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = static_cast<off_t>(platform::save_protocol::lock_offset(name));
    byte.l_len = 1;
    held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &byte) == 0;
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { ::close(fd_); }
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// A save waits for its bank's byte for the bound and then fails without a
// change; another bank's byte held is no reason to wait.
TEST_F(FileAccess, ASaveWaitsForItsBanksLockForTheBoundOnly) {
  using namespace std::chrono;
  write_file(file_, "old");
  const fs::path other = directory_ / "Keepvault2.ini";
  {
    const LockHolder holder(directory_, "Keepvault1.ini");
    ASSERT_TRUE(holder.held());
    auto start = steady_clock::now();
    EXPECT_TRUE(replace_with(other, "other"));
    EXPECT_LT(steady_clock::now() - start, milliseconds(500)) << "another bank waited";
    start = steady_clock::now();
    EXPECT_FALSE(replace_with(file_, "new"));
    const auto waited = steady_clock::now() - start;
    EXPECT_GE(waited, platform::save_protocol::lock_wait_bound);
    EXPECT_LT(waited, platform::save_protocol::lock_wait_bound + seconds(1));
    EXPECT_EQ(read_file(file_), "old");
    EXPECT_TRUE(strays_beside(file_) == std::vector<std::string>{"Keepvault2.ini"});
  }
  EXPECT_TRUE(replace_with(file_, "new")) << "once the holder has let go";
  EXPECT_EQ(read_file(file_), "new");
}

}  // namespace
}  // namespace keepvault
