// The POSIX profile service through real files in a temporary directory:
// what a write may and may not leave behind, on success, on failure and when
// the writing process is killed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace keepvault {
namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void put_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string key_name(int index) { return "Memory" + std::to_string(index); }

bool write_key(const fs::path& file, int index, const std::string& value) {
  return platform::write_profile_string("Permanent", key_name(index).c_str(), value.c_str(),
                                        file.c_str());
}

std::string read_key(const fs::path& file, int index) {
  std::array<char, platform::profile_value_capacity> value;
  const std::size_t length =
      platform::read_profile_string("Permanent", key_name(index).c_str(), value, file.c_str());
  return {value.data(), length};
}

// What the service writes for these sixteen values into a new file.
std::string service_layout(const std::array<std::string, 16>& values) {
  std::string text = "[Permanent]\r\n";
  for (int i = 0; i < 16; ++i) text += key_name(i) + "=" + values[static_cast<std::size_t>(i)] + "\r\n";
  return text;
}

int run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

class ProfileService : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "keepvault-profile-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so pattern must be writable and holds
    // the directory's path afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    file_ = directory_ / "Keepvault1.ini";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  // Everything in the directory but the store file: temporaries left over.
  std::vector<std::string> strays(const fs::path& directory) const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(directory)) {
      // Compares whole paths, so a store file in another directory than directory_ would be listed
      // as a stray.
      if (item.path() != file_) names.push_back(item.path().filename().string());
    }
    return names;
  }

  fs::path directory_;
  fs::path file_;
};

// Sixteen separate writes must add up to one section with its keys in the order written; the
// values "0,25" to "15,25" show that a comma passes through unchanged.
TEST_F(ProfileService, CreatesTheFileAndReadsBackWhatWasWritten) {
  std::array<std::string, 16> values;
  for (int i = 0; i < 16; ++i) {
    values[static_cast<std::size_t>(i)] = std::to_string(i) + ",25";
    ASSERT_TRUE(write_key(file_, i, values[static_cast<std::size_t>(i)]));
  }
  EXPECT_EQ(file_bytes(file_), service_layout(values));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(read_key(file_, i), values[static_cast<std::size_t>(i)]);
  EXPECT_TRUE(strays(directory_).empty());
}

TEST_F(ProfileService, ReadsTheFileAfreshOnEveryCall) {
  ASSERT_TRUE(write_key(file_, 0, "1"));
  EXPECT_EQ(read_key(file_, 0), "1");
  // Changes the file behind the service's back: a cached copy would still answer "1", and would
  // bring Memory0=1 back with the next write.
  put_file(file_, "[Permanent]\r\nMemory0=2\r\n");
  EXPECT_EQ(read_key(file_, 0), "2");
  ASSERT_TRUE(write_key(file_, 1, "3"));
  EXPECT_EQ(file_bytes(file_), "[Permanent]\r\nMemory0=2\r\nMemory1=3\r\n");
}

TEST_F(ProfileService, MissingDirectoryFailsAndCreatesNothing) {
  const fs::path missing = directory_ / "Data";
  const fs::path file = missing / "Keepvault1.ini";
  EXPECT_FALSE(write_key(file, 0, "1"));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(read_key(file, 0), "");
  EXPECT_TRUE(strays(directory_).empty());
}

TEST_F(ProfileService, PathOfADirectoryFailsAndChangesNothing) {
  fs::create_directory(file_);
  EXPECT_FALSE(write_key(file_, 0, "1"));
  EXPECT_TRUE(fs::is_directory(file_));
  EXPECT_EQ(read_key(file_, 0), "");
  EXPECT_TRUE(strays(directory_).empty());
}

TEST_F(ProfileService, ImmutableFileFailsAndStaysAsItWas) {
  // The leading line stands outside any section, so the comparison below also covers bytes that
  // belong to no key.
  const std::string before = "; kept\r\n[Permanent]\r\nMemory0=1\r\n";
  put_file(file_, before);
  if (run("chattr +i '" + file_.string() + "'") != 0) {
    GTEST_SKIP() << "chattr +i is not supported on " << directory_ << "'s filesystem";
  }
  // Memory0 exists and Memory5 does not, so both replacing and adding a key are tried. The flag is
  // cleared right after, because TearDown cannot delete an immutable file.
  const bool written = write_key(file_, 0, "2");
  const bool other_written = write_key(file_, 5, "2");
  run("chattr -i '" + file_.string() + "'");
  EXPECT_FALSE(written);
  EXPECT_FALSE(other_written);
  EXPECT_EQ(file_bytes(file_), before);
  EXPECT_TRUE(strays(directory_).empty());
}

TEST_F(ProfileService, FullDiskFailsAndKeepsTheOldFile) {
  const fs::path disk = directory_ / "disk";
  fs::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "mounting a small tmpfs is not permitted here";
  }
  const fs::path file = disk / "Keepvault1.ini";
  // A file big enough that its copy cannot fit beside it once the disk is full.
  const std::string before = "[Other]\r\nbig=" + std::string(20000, 'x') + "\r\n[Permanent]\r\nMemory0=1\r\n";
  put_file(file, before);
  {
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    // With 4 KiB pages the store's 20039 bytes take 5 of the 16 pages and the filler takes the
    // rest. Flushing after each block shows the full disk at once, instead of leaving bytes in the
    // stream's buffer; the first failure ends the loop.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  const bool written = write_key(file, 0, "2");
  // Contents and names are taken while the disk is mounted, since they vanish with it. The checks
  // wait until it is unmounted, so that TearDown finds a plain directory.
  const std::string after = file_bytes(file);
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(disk)) names.push_back(item.path().filename().string());
  ::umount(disk.c_str());
  std::ranges::sort(names);
  EXPECT_FALSE(written);
  EXPECT_EQ(after, before);
  EXPECT_EQ(names, (std::vector<std::string>{"Keepvault1.ini", "filler"})) << "a temporary is left";
}

TEST_F(ProfileService, ReplacedFileKeepsItsModeAndOwner) {
  put_file(file_, "[Permanent]\r\nMemory0=1\r\n");
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  // Giving a file away needs privilege; without it the mode is still checked and the owner is not.
  const bool may_give_away = ::chown(file_.c_str(), 1234, 4321) == 0;
  struct stat before {};
  ASSERT_EQ(::stat(file_.c_str(), &before), 0);
  ASSERT_TRUE(write_key(file_, 0, "2"));
  struct stat after {};
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  if (may_give_away) {
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_gid, 4321u);
  }
  EXPECT_EQ(read_key(file_, 0), "2");
  EXPECT_TRUE(strays(directory_).empty());
}

TEST_F(ProfileService, NewFileGetsTheUsualModeForTheUmask) {
  // 0666 less the mask 027 leaves 0640. The mask belongs to the whole process, so it is put back
  // before an assertion can leave the test.
  const mode_t old_mask = ::umask(027);
  const bool written = write_key(file_, 0, "1");
  ::umask(old_mask);
  ASSERT_TRUE(written);
  struct stat status {};
  ASSERT_EQ(::stat(file_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(ProfileService, EqualValueWritesNothing) {
  ASSERT_TRUE(write_key(file_, 3, "1,5"));
  // A time far in the past makes a rewrite visible however coarse the file system's clock is: an
  // unchanged inode rules out a replaced file, an unchanged mtime a write in place.
  const timespec long_ago[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), long_ago, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file_.c_str(), &before), 0);
  EXPECT_TRUE(write_key(file_, 3, "1,5"));
  struct stat after {};
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_TRUE(strays(directory_).empty());
}

// The writer's sequence: pass n writes value n % 2 to Memory0..Memory15.
constexpr std::array<const char*, 2> alternating = {"1,25", "-3,5E+300"};

// Replays the sequence from write 0. For 18 writes, w from 0 to 15 sets all keys to "1,25", then w
// 16 and 17 set Memory0 and Memory1 to "-3,5E+300".
std::array<std::string, 16> after_writes(std::array<std::string, 16> values, int writes) {
  for (int w = 0; w < writes; ++w) values[static_cast<std::size_t>(w % 16)] = alternating[static_cast<std::size_t>(w / 16 % 2)];
  return values;
}

// Must keep the same order as after_writes, which replays it. The loop has no way out but the
// kill, so the forked child does not run on into the test.
[[noreturn]] void write_forever(const fs::path& file) {
  for (int w = 0;; ++w) write_key(file, w % 16, alternating[static_cast<std::size_t>(w / 16 % 2)]);
}

TEST_F(ProfileService, KilledWriterLeavesTheOldOrTheNewFile) {
  std::array<std::string, 16> values;
  values.fill("0");
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(write_key(file_, i, "0"));
  // The fixed seed repeats the delays from run to run, though not the point in a write where a
  // kill lands; a delay near 0 may end the writer before its first write.
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  int kills_mid_write = 0;
  constexpr int rounds = 200;
  for (int round = 0; round < rounds; ++round) {
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) write_forever(file_);
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    // Reaping waits until the writer is really gone, so the file cannot change while it is
    // compared.
    ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);

    // Some number of the writer's writes happened, each whole; after two
    // passes the states repeat.
    const std::string text = file_bytes(file_);
    // Looks for the smallest count that explains the file. Counts 0 to 15 can still show values of
    // the round before, and 16 to 47 run once through the repeating states, so 64 covers every
    // whole state: a file after 50 writes is found at 18.
    int writes = 0;
    while (writes < 64 && text != service_layout(after_writes(values, writes))) ++writes;
    ASSERT_LT(writes, 64) << "round " << round << ": torn or unknown file:\n" << text;
    values = after_writes(values, writes);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(read_key(file_, i), values[static_cast<std::size_t>(i)]);

    // Temporaries left by earlier kills stay, and later writes pass them by.
    const std::vector<std::string> left = strays(directory_);
    // A killed writer may leave one temporary, so the number may grow by one a round at most.
    ASSERT_LE(left.size(), static_cast<std::size_t>(kills_mid_write) + 1) << "round " << round;
    kills_mid_write = static_cast<int>(left.size());
  }
  for (const std::string& name : strays(directory_)) {
    EXPECT_TRUE(name.starts_with("Keepvault1.ini.") && name.ends_with(".kvtmp")) << name;
  }
  std::cout << kills_mid_write << " of " << rounds << " kills left a temporary\n";
}

}  // namespace
}  // namespace keepvault
