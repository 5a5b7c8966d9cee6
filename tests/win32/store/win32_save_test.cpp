// What a Win32 save does under Wine that only Wine shows: the Unix mode of
// the bank it replaces, links at the names it uses in the Data directory, and
// its lock against a native holder of the same byte (a host of the other
// build, or a program on another machine of a share).

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/save_protocol.h"
#include "tests/store/machine.h"
#include "tests/store/store_harness.h"

namespace keepvault::test {
namespace {

namespace protocol = platform::save_protocol;
using std::chrono::steady_clock;

std::string linux_path(const std::string& path) { return shell_quoted(machine_path(path)); }

std::string old_bank_file() { return bank_file_text(repeated("1")); }

void set_inputs(Vectors& v, long double value) {
  for (std::size_t i = 0; i < 16; ++i) v.set_input(i, ext(value));
}

std::string mode_of(const std::string& path) {
  const std::string out = executable_directory() + "mode.txt";
  run_machine_command("stat -c %a " + linux_path(path) + " > " + linux_path(out));
  std::string mode = read_file(out).value_or("");
  DeleteFileA(out.c_str());
  while (!mode.empty() && mode.back() == '\n') mode.pop_back();
  return mode;
}

// A file outside the Data directory that no save may touch.
struct Victim {
  Victim() { write_file(path, "not a bank\n"); }
  ~Victim() { DeleteFileA(path.c_str()); }
  bool untouched() const { return read_file(path) == "not a bank\n"; }
  const std::string path = executable_directory() + "victim.txt";
};

TEST(Win32SaveModes, TheBankKeepsItsModeOrTheSaveFails) {
  struct Case {
    const char* mode;
    bool saves;
    const char* why;
  } const cases[] = {
      {"600", true, "a private bank stays private"},
      {"644", true, "a bank that others may read stays so"},
      {"444", false, "a read-only bank fails the save, although Wine lets root write it"},
      {"400", false, "and one that only its owner may read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DataDirectory data;
    const std::string bank = DataDirectory::bank_file("3");
    write_file(bank, old_bank_file());
    ASSERT_EQ(run_machine_command(std::string("chmod ") + c.mode + " " + linux_path(bank)), 0);
    Vectors v;
    set_inputs(v, 2.5L);
    if (c.saves) {
      EXPECT_EQ(describe(save(v, 3)), "returned");
      EXPECT_EQ(read_file(bank), bank_file_text(repeated("2.5")));
    } else {
      EXPECT_EQ(describe(save(v, 3)), "write failed: " + expected_message(bank));
      EXPECT_EQ(read_file(bank), old_bank_file());
    }
    EXPECT_EQ(mode_of(bank), c.mode);
    EXPECT_EQ(data_listing(), "Keepvault3.ini");
  }
}

// A lock file that a Win32 save makes may be locked by everyone who may
// write the directory: the group of a group-shared one too, whatever the
// umask (Wine shows no group bits of the directory, so the group always may).
TEST(Win32SaveModes, ANewLockFileMayBeLockedByThoseWhoMayWriteTheDirectory) {
  struct Case {
    const char* directory_mode;
    const char* lock_mode;
  } const cases[] = {{"2775", "660"}, {"777", "666"}, {"755", "660"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("a directory of mode ") + c.directory_mode);
    DataDirectory data;
    ASSERT_EQ(run_machine_command(std::string("chmod ") + c.directory_mode + " " + linux_path(DataDirectory::path())),
              0);
    Vectors v;
    set_inputs(v, 2.5L);
    EXPECT_EQ(describe(save(v, 3)), "returned");
    EXPECT_EQ(mode_of(DataDirectory::path() + separator() + std::string(protocol::lock_file_name)), c.lock_mode);
  }
}

// A user's private bank, saved by that user in a prefix of their own, stays
// private, with its owner.
TEST(Win32SaveModes, APlainUsersPrivateBankStaysPrivate) {
  const MachineUser user{KEEPVAULT_OTHER_USER, KEEPVAULT_OTHER_USER, {}};
  DataDirectory data;
  const std::string bank = DataDirectory::bank_file("3");
  write_file(bank, old_bank_file());
  const std::string owner = std::to_string(user.uid) + ":" + std::to_string(user.gid);
  ASSERT_EQ(run_machine_command("chown " + owner + " " + linux_path(DataDirectory::path()) + " " + linux_path(bank) +
                                " && chmod 0600 " + linux_path(bank)),
            0);
  EXPECT_EQ(run_test_program_as(user, {"--store-child", "save", "3"}), 0);
  EXPECT_EQ(mode_of(bank), "600");
  EXPECT_EQ(run_machine_command("test \"$(stat -c %u " + linux_path(bank) + ")\" = " + std::to_string(user.uid)), 0);
}

// Links planted at the names a save uses beside the bank: Wine shows a link
// to a file as that file, and removes the target when a program deletes it.
TEST(Win32SaveLinks, ALinkAtACopysOrTheLockFilesNameChangesNothingOutside) {
  struct Case {
    const char* name;  // in the Data directory
    bool dangling;     // the link leads to no file
    bool saves;
    const char* why;
  } const cases[] = {
      {"Keepvault3.ini.0123456789abcdef.kvsave", false, true, "a copy's name of this build: not removed through"},
      {"Keepvault3.ini.kvsave", false, true, "an earlier build's copy name, old enough to be removed"},
      {"Keepvault3.ini.0123456789abcdef.kvsave", true, true, "a dangling link is not in the way"},
      {"Keepvault.lock", false, false, "the lock file is refused, not locked or written through"},
      {"Keepvault.lock", true, false, "and a dangling one is not followed to make its target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.why) + ": " + c.name);
    DataDirectory data;
    const Victim victim;
    const std::string bank = DataDirectory::bank_file("3");
    write_file(bank, old_bank_file());
    const std::string target = c.dangling ? executable_directory() + "missing.txt" : victim.path;
    const std::string link = DataDirectory::path() + separator() + c.name;
    // Old enough to be removed, as Wine shows the target's time for the link.
    ASSERT_EQ(run_machine_command("ln -s " + linux_path(target) + " " + linux_path(link) + " && touch -h -d '-2 min' " +
                                  linux_path(link) + " && touch -c -d '-2 min' " + linux_path(target)),
              0);
    Vectors v;
    for (const long double value : {2.5L, 3.5L}) {
      set_inputs(v, value);
      const std::string saved = bank_file_text(repeated(value == 2.5L ? "2.5" : "3.5"));
      if (c.saves) {
        EXPECT_EQ(describe(save(v, 3)), "returned") << "and again: " << (value == 3.5L);
        EXPECT_EQ(read_file(bank), saved);
      } else {
        EXPECT_EQ(describe(save(v, 3)), "write failed: " + expected_message(bank));
        EXPECT_EQ(read_file(bank), old_bank_file());
      }
    }
    EXPECT_TRUE(victim.untouched());
    EXPECT_EQ(run_machine_command("test -L " + linux_path(link)), 0) << "the link stays";
    EXPECT_EQ(run_machine_command("test -e " + linux_path(executable_directory() + "missing.txt")), 1);
    EXPECT_EQ(data_listing(), c.dangling || std::string(c.name) == "Keepvault.lock"
                                  ? std::string("Keepvault3.ini")
                                  : std::string("Keepvault3.ini ") + c.name);
  }
}

// A native process that holds or tries a bank's byte with an OFD lock, as a
// native host does (perl, which every Debian system has).
std::string ofd_lock(const std::string& lock_file, std::uint64_t offset, const std::string& then) {
  return "perl -e 'open(my $f, \"+<\", $ARGV[0]) or exit 3; "
         "my $lock = pack(\"ssx4qqix4\", 1, 0, $ARGV[1], 1, 0); "
         "fcntl($f, 37, $lock) or exit($! == 11 ? 1 : 4); " +
         then + "' " + linux_path(lock_file) + " " + std::to_string(offset);
}

std::string lock_file() { return DataDirectory::path() + separator() + std::string(protocol::lock_file_name); }

TEST(Win32SaveLock, ANativeHolderOfTheBanksByteMakesTheSaveWaitAndFailAfterTheBound) {
  DataDirectory data;
  const std::string bank = DataDirectory::bank_file("3");
  write_file(bank, old_bank_file());
  write_file(lock_file(), "");
  const std::string ready = executable_directory() + "holding";
  DeleteFileA(ready.c_str());
  // Held for 8 s, longer than the bound.
  const std::uint64_t offset = protocol::lock_offset("Keepvault3.ini");
  ASSERT_EQ(run_machine_command(ofd_lock(lock_file(), offset, "open(my $r, \">\", $ARGV[2]); sleep 8;") + " " +
                                linux_path(ready) + " &"),
            0);
  for (int i = 0; i < 200 && !read_file(ready); ++i) Sleep(20);
  ASSERT_TRUE(read_file(ready)) << "the native holder did not take the byte";

  Vectors v;
  set_inputs(v, 2.5L);
  auto start = steady_clock::now();
  EXPECT_EQ(describe(save(v, 4)), "returned") << "another bank of the directory does not wait";
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(1));

  start = steady_clock::now();
  EXPECT_EQ(describe(save(v, 3)), "write failed: " + expected_message(bank));
  const auto waited = steady_clock::now() - start;
  EXPECT_GE(waited, protocol::lock_wait_bound);
  EXPECT_LT(waited, protocol::lock_wait_bound + std::chrono::seconds(2));
  EXPECT_EQ(read_file(bank), old_bank_file()) << "byte for byte";

  // The holder ends (as a host that dies): the next save goes through.
  for (int i = 0; i < 250 && run_machine_command(ofd_lock(lock_file(), offset, "exit 0;")) != 0; ++i) Sleep(20);
  EXPECT_EQ(describe(save(v, 3)), "returned");
  EXPECT_EQ(read_file(bank), bank_file_text(repeated("2.5")));
  DeleteFileA(ready.c_str());
}

// A Win32 save that holds the bank's lock, here while it waits out a program
// that holds the bank file without sharing, makes a native save wait for the
// byte, which it gets once the file is replaced.
TEST(Win32SaveLock, AWin32SaveHoldingTheByteMakesANativeSaveWait) {
  DataDirectory data;
  const std::string bank = DataDirectory::bank_file("3");
  write_file(bank, old_bank_file());
  write_file(lock_file(), "");
  const HANDLE held = CreateFileA(bank.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  int saved = -1;
  std::thread saver([&] { saved = run_test_program({"--store-child", "save", "3"}); });
  const std::uint64_t offset = protocol::lock_offset("Keepvault3.ini");
  int tried = 0;
  for (int i = 0; i < 300 && (tried = run_machine_command(ofd_lock(lock_file(), offset, "exit 0;"))) == 0; ++i) {
    Sleep(5);
  }
  EXPECT_EQ(tried, 1) << "a native lock of the byte is refused (EAGAIN) while the Win32 save holds it";
  // The waiter blocks on the byte (F_OFD_SETLKW), then copies the bank.
  const std::string seen = executable_directory() + "seen.ini";
  DeleteFileA(seen.c_str());
  ASSERT_EQ(
      run_machine_command("perl -e 'open(my $f, \"+<\", $ARGV[0]) or exit 3; "
                          "fcntl($f, 38, pack(\"ssx4qqix4\", 1, 0, $ARGV[1], 1, 0)) or exit 4; "
                          "system(\"cp\", $ARGV[2], $ARGV[3] . \".part\"); rename($ARGV[3] . \".part\", $ARGV[3])' " +
                          linux_path(lock_file()) + " " + std::to_string(offset) + " " + linux_path(bank) + " " +
                          linux_path(seen) + " &"),
      0);
  Sleep(300);
  EXPECT_FALSE(read_file(seen)) << "the native save waits";
  CloseHandle(held);
  saver.join();
  EXPECT_EQ(saved, 0);
  for (int i = 0; i < 250 && !read_file(seen); ++i) Sleep(20);
  EXPECT_EQ(read_file(seen), read_file(bank)) << "and then finds the Win32 save's file";
  EXPECT_NE(read_file(bank), old_bank_file());
  DeleteFileA(seen.c_str());
}

}  // namespace
}  // namespace keepvault::test
