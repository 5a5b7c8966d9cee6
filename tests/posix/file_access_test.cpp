// The POSIX file access through real files in a temporary directory: what a
// replace may and may not leave behind, on success and on failure.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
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

// A replace that puts `bytes` in place of whatever the file held.
bool replace_with(const fs::path& file, const std::string& bytes) {
  return platform::replace_file(file.string(), size_max, [&](const std::optional<std::string>&) { return bytes; });
}

int run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

class FileAccess : public ::testing::Test {
 protected:
  // Everything in the directory but the store file: temporaries left over.
  std::vector<std::string> strays(const fs::path& directory) const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(directory)) {
      if (item.path() != file_) names.push_back(item.path().filename().string());
    }
    return names;
  }

  const test::TemporaryDirectory temporary_{"keepvault-files"};
  const fs::path directory_ = temporary_.path();
  const fs::path file_ = directory_ / "Keepvault1.ini";
};

TEST_F(FileAccess, CreatesTheFileAndReadsBackWhatWasWritten) {
  EXPECT_EQ(read_text(file_), std::nullopt) << "no file yet";
  std::optional<std::string> seen = "unset";
  ASSERT_TRUE(platform::replace_file(file_.string(), size_max, [&](const std::optional<std::string>& present) {
    seen = present;
    return std::optional<std::string>("[Permanent]\r\nMemory0=1\r\n");
  }));
  EXPECT_EQ(seen, std::nullopt) << "the edit is told there is no file";
  EXPECT_EQ(read_file(file_), "[Permanent]\r\nMemory0=1\r\n");
  EXPECT_EQ(read_text(file_), "[Permanent]\r\nMemory0=1\r\n");
  write_file(file_, "changed");
  EXPECT_EQ(read_text(file_), "changed") << "read afresh, nothing cached";
  ASSERT_TRUE(platform::replace_file(file_.string(), size_max, [&](const std::optional<std::string>& present) {
    seen = present;
    return std::optional<std::string>("new");
  }));
  EXPECT_EQ(seen, "changed") << "the edit is given the present bytes";
  EXPECT_EQ(read_file(file_), "new");
  EXPECT_TRUE(strays(directory_).empty());
}

TEST_F(FileAccess, MissingDirectoryFailsAndCreatesNothing) {
  const fs::path missing = directory_ / "Data";
  const fs::path file = missing / "Keepvault1.ini";
  EXPECT_FALSE(replace_with(file, "1"));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(read_text(file), std::nullopt);
  EXPECT_TRUE(strays(directory_).empty());
}

TEST_F(FileAccess, PathOfADirectoryFailsAndChangesNothing) {
  fs::create_directory(file_);
  EXPECT_FALSE(replace_with(file_, "1"));
  EXPECT_TRUE(fs::is_directory(file_));
  EXPECT_EQ(read_text(file_), std::nullopt);
  EXPECT_TRUE(strays(directory_).empty());
}

TEST_F(FileAccess, ImmutableFileFailsAndStaysAsItWas) {
  const std::string before = "; kept\r\n[Permanent]\r\nMemory0=1\r\n";
  write_file(file_, before);
  if (run("chattr +i '" + file_.string() + "'") != 0) {
    GTEST_SKIP() << "chattr +i is not supported on " << directory_ << "'s filesystem";
  }
  const bool written = replace_with(file_, "2");
  run("chattr -i '" + file_.string() + "'");
  EXPECT_FALSE(written);
  EXPECT_EQ(read_file(file_), before);
  EXPECT_TRUE(strays(directory_).empty());
}

TEST_F(FileAccess, FullDiskFailsAndKeepsTheOldFile) {
  const fs::path disk = directory_ / "disk";
  fs::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "mounting a small tmpfs is not permitted here";
  }
  const fs::path file = disk / "Keepvault1.ini";
  // A file big enough that its copy cannot fit beside it once the disk is full.
  const std::string before = "[Other]\r\nbig=" + std::string(20000, 'x') + "\r\n[Permanent]\r\nMemory0=1\r\n";
  write_file(file, before);
  {
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  const bool written = replace_with(file, before + "more");
  const std::string after = read_file(file).value_or("");
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(disk)) names.push_back(item.path().filename().string());
  ::umount(disk.c_str());
  std::ranges::sort(names);
  EXPECT_FALSE(written);
  EXPECT_EQ(after, before);
  EXPECT_EQ(names, (std::vector<std::string>{"Keepvault1.ini", "filler"})) << "a temporary is left";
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
  EXPECT_TRUE(strays(directory_).empty());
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
                                     [](const std::optional<std::string>&) { return std::optional<std::string>(); }));
  struct stat after {};
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_TRUE(strays(directory_).empty());
}

TEST_F(FileAccess, RemovesTheTemporaryOfAKilledSave) {
  write_file(file_, "old");
  write_file(directory_ / "Keepvault1.ini.kvsave", "half a sa");
  write_file(directory_ / "Keepvault2.ini.kvsave", "another file's");
  ASSERT_TRUE(replace_with(file_, "new"));
  EXPECT_EQ(read_file(file_), "new");
  EXPECT_EQ(strays(directory_), std::vector<std::string>{"Keepvault2.ini.kvsave"});
}

}  // namespace
}  // namespace keepvault
