// The names and the lock byte that every program saving a bank must agree on:
// a difference here splits the lock or makes one save take another's copy.

#include "platform/save_protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace keepvault::platform::save_protocol {
namespace {

using namespace std::chrono_literals;

// lock_offset hashes the upper-cased name with 64-bit FNV-1a and keeps the low 31 bits. The empty
// name shows it: no byte is mixed in, so the start value 0xCBF29CE484222325 remains, and its low
// 31 bits, 0x04222325, are 69346085. The expected numbers are literals, so a change to the hash or
// to the case folding can't move both sides together.
TEST(SaveProtocol, LockOffsetIsFnv1aOfTheUpperCasedNameBelow2To31) {
  struct Case {
    std::string name;
    std::uint64_t offset;  // computed apart from this code
  } const cases[] = {
      {"Keepvault3.ini", 1889727337}, {"keepvault3.INI", 1889727337},  // Windows names ignore case: one bank, one byte
      {"Keepvault0.ini", 1458094184}, {"Keepvault-1.ini", 922818938},
      {"\xe4.ini", 1978794687},  // bytes beyond ASCII are not folded
      {"\xc4.ini", 961430623},        {"", 69346085},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lock_offset(c.name), c.offset);
  }
}

// The number is written in lower-case hexadecimal, padded with zeros to sixteen digits. The width
// matters: copy_kind takes a name with fifteen or seventeen digits for no copy at all, so an
// unpadded name would not be recognised for removal.
TEST(SaveProtocol, CopyNamesAreTheFileNameSixteenDigitsAndTheSuffix) {
  EXPECT_EQ(copy_name("Keepvault3.ini", 0x0123'4567'89ab'cdefull), "Keepvault3.ini.0123456789abcdef.kvsave");
  EXPECT_EQ(copy_name("Keepvault3.ini", 0), "Keepvault3.ini.0000000000000000.kvsave");
  // Ties the writer of the names to their reader: ~0 gives sixteen f digits, and copy_kind must
  // accept what copy_name made of them.
  EXPECT_EQ(copy_kind(copy_name("Keepvault3.ini", ~0ull), "Keepvault3.ini", false), CopyKind::locked);
}

// An entry is locked when exactly sixteen hexadecimal digits stand between the file name's dot and
// .kvsave. It is unlocked when .kvsave follows the file name directly, and in the .kvtmp rows. The
// kind then decides in copy_removable how old a copy must be.
TEST(SaveProtocol, CopyKindOfDirectoryEntries) {
  struct Case {
    const char* entry;
    // Covers the file name and the suffix; the digits match in either case even when this is
    // false.
    bool ignore_case;
    CopyKind kind;
  } const cases[] = {
      {"Keepvault3.ini.0123456789abcdef.kvsave", false, CopyKind::locked},
      {"Keepvault3.ini.0123456789ABCDEF.kvsave", false, CopyKind::locked},
      {"Keepvault3.ini.kvsave", false, CopyKind::unlocked},       // an earlier build's one name
      {"Keepvault3.ini.123-4.kvtmp", false, CopyKind::unlocked},  // and before it
      {"Keepvault3.ini.kvtmp", false, CopyKind::unlocked},
      {"Keepvault3.ini", false, CopyKind::none},
      {"Keepvault3.ini.", false, CopyKind::none},
      {"Keepvault3.ini.0123456789abcde.kvsave", false, CopyKind::none},    // 15 digits
      {"Keepvault3.ini.0123456789abcdefa.kvsave", false, CopyKind::none},  // 17
      {"Keepvault3.ini.0123456789abcdeg.kvsave", false, CopyKind::none},
      {"Keepvault3.ini.0123456789abcdef.kvsave.x", false, CopyKind::none},
      {"Keepvault31.ini.0123456789abcdef.kvsave", false, CopyKind::none},  // another bank's
      {"Keepvault3.ini0123456789abcdef.kvsave", false, CopyKind::none},
      {"KEEPVAULT3.INI.0123456789abcdef.KVSAVE", false, CopyKind::none},
      {"KEEPVAULT3.INI.0123456789abcdef.KVSAVE", true, CopyKind::locked},
      {"keepvault3.ini.KVSAVE", true, CopyKind::unlocked},
      {"Keepvault.lock", false, CopyKind::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + (c.ignore_case ? " (ignoring case)" : ""));
    EXPECT_EQ(copy_kind(c.entry, "Keepvault3.ini", c.ignore_case), c.kind);
  }
}

// The age limit depends on kind and lock together. For locked copies it is zero under an exclusive
// lock, 5 s under within_one_server and 60 s without a lock; unlocked ones wait out 60 s even
// under an exclusive lock. The pairs 4 and 5, 59 and 60 show that the limit itself already counts
// as old enough.
TEST(SaveProtocol, CopiesRemovedAreThoseOfDeadSaves) {
  struct Case {
    CopyKind kind;
    HeldLock lock;
    std::chrono::seconds age;
    bool removable;
    const char* why;
  } const cases[] = {
      {CopyKind::locked, HeldLock::exclusive, 0s, true, "every live save holds the lock while its copy exists"},
      {CopyKind::locked, HeldLock::none, 59s, false, "without locks, a fresh copy may be a live save's"},
      {CopyKind::locked, HeldLock::none, 60s, true, "without locks, an old copy is a dead save's"},
      {CopyKind::unlocked, HeldLock::exclusive, 59s, false, "an earlier build took another lock"},
      {CopyKind::unlocked, HeldLock::exclusive, 60s, true, "an earlier build's save never lasts a minute"},
      {CopyKind::unlocked, HeldLock::none, 3600s, true, "old, without locks"},
      {CopyKind::locked, HeldLock::within_one_server, 4s, false, "the lock held off one Wine server's saves alone"},
      {CopyKind::locked, HeldLock::within_one_server, 5s, true, "no live save's copy is seconds old"},
      {CopyKind::unlocked, HeldLock::within_one_server, 59s, false, "an earlier build took another lock"},
      {CopyKind::none, HeldLock::exclusive, 3600s, false, "not a copy at all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(copy_removable(c.kind, c.lock, c.age), c.removable);
  }
}

// The mode is the directory's masked with 0666: 02775 loses setgid and the execute bits and leaves
// 0664, while 0751 gives others nothing, as execute was all they had.
TEST(SaveProtocol, LockFileModeIsTheDirectorysReadAndWriteBits) {
  EXPECT_EQ(lock_file_mode(02775), 0664u);
  EXPECT_EQ(lock_file_mode(0700), 0600u);
  EXPECT_EQ(lock_file_mode(01777), 0666u);
  EXPECT_EQ(lock_file_mode(0751), 0640u);
}

TEST(SaveProtocol, LockWaitGrowsItsPausesToAMillisecondAndEndsAtTheBound) {
  const auto start = std::chrono::steady_clock::now();
  LockWait wait(start);
  std::chrono::microseconds pause{};
  std::chrono::microseconds total{};
  std::chrono::microseconds previous{};
  // No pause may be shorter than the one before, so with the tenth at 1000 us the ten together
  // can't exceed 10,000 us.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(wait.next_pause(pause));
    EXPECT_GE(pause, previous);
    previous = pause;
    total += pause;
  }
  EXPECT_EQ(pause, 1000us);
  EXPECT_LE(total, 10'000us);
  // A start one whole bound in the past makes the wait expire at its first call, so the end is
  // tested without waiting for it.
  LockWait expired(start - lock_wait_bound);
  EXPECT_FALSE(expired.next_pause(pause));
}

}  // namespace
}  // namespace keepvault::platform::save_protocol
