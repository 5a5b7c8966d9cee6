// What the store does with files that are not a plain bank file, and with a
// file system that refuses a save: through the built plug-in, on real files,
// the same tables against the native library and the Win32 DLL under Wine.

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "store/bank_file.h"
#include "tests/store/machine.h"
#include "tests/store/store_harness.h"

namespace keepvault::test {
namespace {

namespace fs = std::filesystem;

bool is_win32() {
#if defined(_WIN32)
  return true;
#else
  return false;
#endif
}

// A Linux command on a path of the Data directory, quoted.
int on_machine(const std::string& command, const std::string& path) {
  return run_machine_command(command + " " + shell_quoted(machine_path(path)) + " 2>/dev/null");
}

bool is_symlink(const std::string& path) { return on_machine("test -L", path) == 0; }

// The sixteen inputs i + 0.5 (texts "0.5" .. "15.5"), and the file they make.
void set_half_inputs(Vectors& v) {
  for (std::size_t i = 0; i < 16; ++i) v.set_input(i, ext(static_cast<long double>(i) + 0.5L));
}

std::vector<std::string> half_texts() {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < 16; ++i) texts.push_back(std::to_string(i) + ".5");
  return texts;
}

// "1" .. "16", and the file that holds them.
std::vector<std::string> numbered_texts() {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < 16; ++i) texts.push_back(std::to_string(i + 1));
  return texts;
}

std::string numbered_file() { return bank_file_text(numbered_texts()); }

// Whether every output holds `value`.
bool all_outputs(const Vectors& v, long double value) {
  for (std::size_t i = 0; i < 16; ++i) {
    if (v.output_at(i) != ext(value)) return false;
  }
  return true;
}

// --- Files that are not plain ----------------------------------------------

// A UTF-16 file with its byte order mark, from units.
std::string utf16(std::u16string_view units, bool little_endian) {
  std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += little_endian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

std::u16string utf16_bank(const std::vector<std::string>& texts) {
  std::u16string units = u"[Other]\r\nname=K\u00e4se \u20ac\r\n[Permanent]\r\n";
  for (std::size_t i = 0; i < 16; ++i) {
    for (const char c : key(i) + "=" + texts[i] + "\r\n") units += static_cast<char16_t>(c);
  }
  return units;
}

struct SpecialFile {
  const char* what;
  std::function<void(const std::string& bank)> make;  // puts it at the bank file's path
  bool loads_file;                                    // a load reads the values "1".."16" (else 0.0 everywhere)
  bool saves;  // a save of the half inputs succeeds (else it fails with the message)
  std::function<std::string(const std::string& bank)> after_save;  // what is wrong afterwards; empty: nothing
};

std::string check(bool holds, const std::string& otherwise) { return holds ? std::string() : otherwise; }

// What the system's own profile service reads for each key of the file
// (Win32: Wine's kernel32), or the texts themselves where there is none.
std::string service_disagrees(const std::string& file, const std::vector<std::string>& texts) {
#if defined(_WIN32)
  for (std::size_t i = 0; i < 16; ++i) {
    char value[2048];
    const DWORD length = GetPrivateProfileStringA("Permanent", key(i).c_str(), "", value, sizeof value, file.c_str());
    if (std::string(value, length) != texts[i]) return "the service reads " + key(i) + "=" + std::string(value, length);
  }
#else
  (void)file;
  (void)texts;
#endif
  return "";
}

std::string utf16_row_after_save(const std::string& bank, bool little_endian) {
  return check(read_file(bank) == utf16(utf16_bank(half_texts()), little_endian), "not the UTF-16 file expected") +
         service_disagrees(bank, half_texts());
}

std::string elsewhere(const std::string& name) { return executable_directory() + name; }

const SpecialFile special_files[] = {
    {"a FIFO", [](const std::string& bank) { on_machine("mkfifo", bank); }, false, false,
     [](const std::string& bank) { return check(on_machine("test -p", bank) == 0, "the FIFO is gone"); }},
    {"a directory", [](const std::string& bank) { fs::create_directory(bank); }, false, false,
     [](const std::string& bank) { return check(fs::is_directory(bank), "the directory is gone"); }},
    {"a link to /dev/zero",
     [](const std::string& bank) { run_machine_command("ln -s /dev/zero " + shell_quoted(machine_path(bank))); }, false,
     false, [](const std::string& bank) { return check(is_symlink(bank), "the link is gone"); }},
    {"a link to a bank file elsewhere",
     [](const std::string& bank) {
       write_file(elsewhere("linked.ini"), numbered_file());
       run_machine_command("ln -s ../linked.ini " + shell_quoted(machine_path(bank)));
     },
     // Win32 cannot tell who made a link (Wine shows none), so it follows
     // none that leads out of the directory.
     true, !is_win32(),
     [](const std::string& bank) {
       const std::string saved = is_win32() ? numbered_file() : bank_file_text(half_texts());
       return check(is_symlink(bank), "the link was replaced") +
              check(read_file(elsewhere("linked.ini")) == saved, "the target does not hold what it should");
     }},
    {"a link to a bank file beside it",
     [](const std::string& bank) {
       write_file(DataDirectory::bank_file("5"), numbered_file());
       run_machine_command("ln -s Keepvault5.ini " + shell_quoted(machine_path(bank)));
     },
     true, true,
     [](const std::string& bank) {
       return check(is_symlink(bank), "the link was replaced") +
              check(read_file(DataDirectory::bank_file("5")) == bank_file_text(half_texts()),
                    "the target was not saved");
     }},
    {"a dangling link",
     [](const std::string& bank) {
       fs::remove(elsewhere("dangling.ini"));
       run_machine_command("ln -s ../dangling.ini " + shell_quoted(machine_path(bank)));
     },
     false, true,
     [](const std::string& bank) {
       // Windows (and Wine) show a program no link whose target is missing:
       // the save puts the bank file in the link's place.
       if (is_win32()) return check(!is_symlink(bank) && read_file(bank) == bank_file_text(half_texts()), "no file");
       return check(is_symlink(bank), "the link was replaced") +
              check(read_file(elsewhere("dangling.ini")) == bank_file_text(half_texts()), "the target was not made");
     }},
    {"a hard link",
     [](const std::string& bank) {
       write_file(elsewhere("hard.ini"), numbered_file());
       run_machine_command("ln " + shell_quoted(machine_path(elsewhere("hard.ini"))) + " " +
                           shell_quoted(machine_path(bank)));
     },
     true, true,
     [](const std::string& bank) {
       // The save is a new file: the other name keeps the old one.
       return check(read_file(bank) == bank_file_text(half_texts()), "the bank was not saved") +
              check(read_file(elsewhere("hard.ini")) == numbered_file(), "the other name changed");
     }},
    {"UTF-16 LE with its mark",
     [](const std::string& bank) { write_file(bank, utf16(utf16_bank(numbered_texts()), true)); }, true, true,
     [](const std::string& bank) { return utf16_row_after_save(bank, true); }},
    {"UTF-16 BE with its mark",
     [](const std::string& bank) { write_file(bank, utf16(utf16_bank(numbered_texts()), false)); }, true, true,
     [](const std::string& bank) { return utf16_row_after_save(bank, false); }},
};

TEST(StoreSpecialFiles, LoadWithoutBlockingAndSaveOrRefuse) {
  for (const SpecialFile& c : special_files) {
    SCOPED_TRACE(c.what);
    DataDirectory data;
    const std::string bank = DataDirectory::bank_file("3");
    c.make(bank);
    Vectors v;
    v.fill_outputs(ext(-9.0L));
    EXPECT_EQ(describe(load(v, 3)), "returned");
    if (c.loads_file) {
      for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(v.output_at(i), ext(static_cast<long double>(i + 1))) << key(i);
    } else {
      EXPECT_TRUE(all_outputs(v, 0.0L)) << "loads 0.0";
    }
    set_half_inputs(v);
    const CallOutcome saved = save(v, 3);
    if (c.saves) {
      EXPECT_EQ(describe(saved), "returned");
    } else {
      EXPECT_EQ(describe(saved), "write failed: " + expected_message(bank));
    }
    if (c.after_save) {
      EXPECT_EQ(c.after_save(bank), "");
    }
    const bool beside = fs::exists(DataDirectory::bank_file("5"));  // the target of a link beside the file
    EXPECT_EQ(data_listing(), beside ? "Keepvault3.ini Keepvault5.ini" : "Keepvault3.ini") << "nothing beside the file";
    for (const char* name : {"linked.ini", "dangling.ini", "hard.ini"}) fs::remove(elsewhere(name));
  }
}

// Another member of a bank file's group (who may be a Wine user too), and
// the file's owner.
const MachineUser group_member{KEEPVAULT_OTHER_USER, KEEPVAULT_OTHER_USER, {4243}};
const MachineUser file_owner{4241, 4243, {4243}};

TEST(StoreSpecialFiles, AGroupSharedFileStaysWritableForTheGroup) {
  if (is_win32()) {
    GTEST_SKIP() << "kernel32 has no call for a POSIX file's owner, group or mode: under Wine the new file takes "
                    "the defaults of its directory";
  }
  DataDirectory data;
  const std::string bank = DataDirectory::bank_file("3");
  write_file(bank, numbered_file());
  ASSERT_EQ(run_machine_command("chown root:4243 " + shell_quoted(DataDirectory::path()) + " && chmod 0775 " +
                                shell_quoted(DataDirectory::path()) + " && chown 4241:4243 " + shell_quoted(bank) +
                                " && chmod 0660 " + shell_quoted(bank)),
            0);
  EXPECT_EQ(run_test_program_as(group_member, {"--store-child", "save", "3"}), 0) << "another member saves";
  const auto status = fs::status(bank);
  EXPECT_EQ(status.permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write)
      << "the mode stays";
  EXPECT_EQ(run_machine_command("test \"$(stat -c %g " + shell_quoted(bank) + ")\" = 4243"), 0) << "the group stays";
  EXPECT_EQ(run_test_program_as(file_owner, {"--store-child", "save", "3"}), 0) << "and the owner saves after it";
}

// In a sticky shared directory, a copy that another user's killed save left
// is in nobody's way: the bank's owner saves beside it. A member who owns
// neither the bank nor the directory may not replace the bank there: the
// failed save changes nothing (it removes its own leftover, as any save may).
TEST(StoreSpecialFiles, AStickySharedDirectory) {
  if (is_win32()) GTEST_SKIP() << "this test has a Wine prefix for one other user only";
  DataDirectory data;
  const std::string bank = DataDirectory::bank_file("3");
  const std::string leftover = bank + ".0123456789abcdef.kvsave";
  write_file(bank, numbered_file());
  write_file(leftover, "half a sa");
  ASSERT_EQ(run_machine_command("chown root:4243 " + shell_quoted(DataDirectory::path()) + " && chmod 3775 " +
                                shell_quoted(DataDirectory::path()) + " && chown 4241:4243 " + shell_quoted(bank) +
                                " && chmod 0660 " + shell_quoted(bank) + " && chown 4242 " + shell_quoted(leftover)),
            0);
  EXPECT_EQ(run_test_program_as(file_owner, {"--store-child", "save", "3"}), 0)
      << "the owner saves beside another user's leftover";
  EXPECT_TRUE(fs::exists(leftover)) << "which the owner may not remove";
  const auto saved = read_file(bank);
  EXPECT_EQ(run_test_program_as(group_member, {"--store-child", "save-loop", "3", "1", "1"}), 2)
      << "a member who owns neither the bank nor the directory";
  EXPECT_EQ(read_file(bank), saved);
  EXPECT_EQ(data_listing(), "Keepvault3.ini") << "the member's save removed its own leftover, and left nothing";
}

// A file with other sections around the bank's, of sizes about the pieces a
// save reads it in (4 KiB on the stack, 64 KiB allocated above that): the
// save changes the bank's values, and keeps every other byte.
TEST(StoreSpecialFiles, ASaveKeepsTheOtherSectionsWhereverItsPiecesEnd) {
  const std::string tail = "[Tail]\r\nt=1\r\n";
  struct Case {
    std::size_t file_size;  // of the file before the save
    const char* why;
  } const cases[] = {
      {4095, "one byte short of the stack's piece"},
      {4096, "the stack's piece, filled"},
      {4097, "one byte past it: the allocated piece"},
      {4096 + 40, "the bank's section begins inside the first 4 KiB and ends past them"},
      {65536 + 20, "the section cut by the end of the first allocated piece"},
      {3 * 65536 + 1, "several pieces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DataDirectory data;
    const std::string bank = DataDirectory::bank_file("3");
    const std::string head = "[Pad]\r\np=", bank_text = numbered_file();
    const std::size_t fixed = head.size() + 2 + bank_text.size() + tail.size();
    ASSERT_GT(c.file_size, fixed);
    const std::string pad = head + std::string(c.file_size - fixed, 'x') + "\r\n";
    write_file(bank, pad + bank_text + tail);
    ASSERT_EQ(fs::file_size(bank), c.file_size);
    Vectors v;
    set_half_inputs(v);
    EXPECT_EQ(describe(save(v, 3)), "returned");
    EXPECT_TRUE(read_file(bank) == pad + bank_file_text(half_texts()) + tail) << "the file saved";
    EXPECT_EQ(data_listing(), "Keepvault3.ini");
  }
}

// --- The file system refuses -----------------------------------------------

// Undoes a refusal's set-up when it goes.
class Undo {
 public:
  Undo() = default;
  Undo(const Undo&) = delete;
  Undo& operator=(const Undo&) = delete;
  ~Undo() {
    for (auto i = commands_.rbegin(); i != commands_.rend(); ++i) run_machine_command(*i);
  }
  void then(std::string command) { commands_.push_back(std::move(command)); }

 private:
  std::vector<std::string> commands_;
};

// A small tmpfs over the Data directory.
std::string mount_small_disk(const char* options, Undo& undo) {
  const std::string data = shell_quoted(machine_path(DataDirectory::path()));
  if (run_machine_command(std::string("mount -t tmpfs -o ") + options + " tmpfs " + data + " 2>/dev/null") != 0) {
    return "this machine refuses to mount a tmpfs (not root)";
  }
  undo.then("umount " + data);
  return "";
}

void fill_disk() {
  run_machine_command("dd if=/dev/zero of=" + shell_quoted(machine_path(DataDirectory::path()) + "/filler") +
                      " bs=512 2>/dev/null; sync");
}

std::string make_immutable(const std::string& path, Undo& undo) {
  if (on_machine("chattr +i", path) != 0) return "this machine refuses chattr +i (not root, or the file system)";
  undo.then("chattr -i " + shell_quoted(machine_path(path)));
  return "";
}

struct Refusal {
  const char* what;
  // Makes the refusal, with or without a bank file; gives why this machine
  // cannot (the row is then skipped), or "".
  std::string (*make)(const std::string& bank, Undo& undo);
  bool by_group_member;  // the save runs as group_member, not as root
};

const Refusal refusals[] = {
    {"a full disk, the file growing",
     [](const std::string& bank, Undo& undo) {
       if (auto why = mount_small_disk("size=64k", undo); !why.empty()) return why;
       // The file fills its first page, so that the longer new values need more room.
       const std::string file = numbered_file();
       write_file(bank, "[Pad]\r\np=" + std::string(4090 - file.size() - 11, 'x') + "\r\n" + file);
       fill_disk();
       return std::string();
     },
     false},
    {"a full disk, no inode left for the copy",
     [](const std::string& bank, Undo& undo) {
       if (auto why = mount_small_disk("size=64k,nr_inodes=2", undo); !why.empty()) return why;
       write_file(bank, numbered_file());
       return std::string();
     },
     false},
    {"a full disk, no file yet",
     [](const std::string&, Undo& undo) {
       if (auto why = mount_small_disk("size=64k,nr_inodes=2", undo); !why.empty()) return why;
       fill_disk();
       return std::string();
     },
     false},
    {"a read-only file",
     [](const std::string& bank, Undo& undo) {
       write_file(bank, numbered_file());
       return make_immutable(bank, undo);
     },
     false},
    {"a read-only directory",
     [](const std::string& bank, Undo& undo) {
       write_file(bank, numbered_file());
       return make_immutable(DataDirectory::path(), undo);
     },
     false},
    {"a directory that a user may not write, beside a file that user may",
     [](const std::string& bank, Undo& undo) {
       write_file(bank, numbered_file());
       const std::string data = shell_quoted(machine_path(DataDirectory::path()));
       run_machine_command("chmod 0666 " + shell_quoted(machine_path(bank)) + " && chmod 0555 " + data);
       undo.then("chmod 0755 " + data);
       return std::string();
     },
     true},
};

TEST(StoreRefused, AFailedSaveChangesNothing) {
  for (const Refusal& c : refusals) {
    DataDirectory data;
    const std::string bank = DataDirectory::bank_file("9");
    Undo undo;
    if (const std::string why = c.make(bank, undo); !why.empty()) {
      ADD_FAILURE() << c.what << ": cannot be made here: " << why;
      continue;
    }
    const auto before = read_file(bank);
    const std::string listing = data_listing();
    if (c.by_group_member) {
      EXPECT_EQ(run_test_program_as(group_member, {"--store-child", "save", "9"}), 2) << c.what;
    } else {
      Vectors v;
      set_half_inputs(v);
      EXPECT_EQ(describe(save(v, 9)), "write failed: " + expected_message(bank)) << c.what;
    }
    EXPECT_EQ(read_file(bank), before) << c.what << ": the file stays byte for byte";
    EXPECT_EQ(data_listing(), listing) << c.what << ": nothing is left beside it";
  }
}

// Kernels without renameat2, and containers whose seccomp filters refuse it.
TEST(StoreRefused, NothingWhereRenameat2IsRefused) {
#if !defined(__linux__) || !defined(__x86_64__)
  GTEST_SKIP() << "a seccomp filter of Linux on x86-64";
#else
  for (const int error : {ENOSYS, EPERM, EINVAL}) {
    DataDirectory data;
    write_file(DataDirectory::bank_file("3"), numbered_file());
    EXPECT_EQ(run_test_program({"--store-child", "refuse-renameat2", std::to_string(error), "save", "3"}), 0)
        << "renameat2 failing with " << error;
    EXPECT_EQ(run_test_program({"--store-child", "load", "3"}), 0) << "the save is there, whole";
  }
#endif
}

// A bank file larger than any bank file (64 MiB) is none to read or replace:
// a load gives 0.0 and a save fails, at once, without reading it.
TEST(StoreRefused, AFileLargerThanABankFile) {
  for (const char* size : {"64M", "2T"}) {
    SCOPED_TRACE(size);
    DataDirectory data;
    const std::string bank = DataDirectory::bank_file("9");
    const std::string path = shell_quoted(machine_path(bank));
    const std::string make = std::string("truncate -s ") + size + " " + path + " && truncate -s +1 " + path;
    if (run_machine_command(make) != 0) {
      ADD_FAILURE() << "the large file is not made";
      continue;
    }
    const auto bytes = fs::file_size(bank);
    Vectors v;
    v.fill_outputs(ext(-9.0L));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(describe(load(v, 9)), "returned");
    EXPECT_TRUE(all_outputs(v, 0.0L)) << "loads 0.0";
    EXPECT_EQ(describe(save(v, 9)), "write failed: " + expected_message(bank));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0)
        << "the file is not read";
    EXPECT_EQ(fs::file_size(bank), bytes);
    EXPECT_EQ(data_listing(), "Keepvault9.ini");
  }
}

// A save never makes a file that a load refuses: one at the limit may be
// saved while it stays there, and one that the save would grow past it is
// left as it was.
TEST(StoreRefused, ASaveThatWouldGrowTheFilePastTheLimit) {
  struct Case {
    bool with_memory15;  // a missing key is added, one byte more than the file has room for
    bool saves;
  } const cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.with_memory15 ? "every key present: the size stays at the limit" : "Memory15 added");
    DataDirectory data;
    const std::string bank = DataDirectory::bank_file("9");
    std::string keys = "[Permanent]\r\n";
    for (std::size_t i = 0; i < (c.with_memory15 ? 16 : 15); ++i) keys += key(i) + "=1\r\n";
    const std::string head = "[Pad]\r\nk=";
    const auto padding = static_cast<std::size_t>(store::bank_file_size_max - head.size() - 2 - keys.size() -
                                                  (c.with_memory15 ? 0 : 11));
    const std::string before = head + std::string(padding, 'x') + "\r\n" + keys;
    write_file(bank, before);
    Vectors v;
    for (std::size_t i = 0; i < 16; ++i) v.set_input(i, ext(0.0L));
    if (c.saves) {
      EXPECT_EQ(describe(save(v, 9)), "returned");
      EXPECT_EQ(fs::file_size(bank), store::bank_file_size_max);
      v.fill_outputs(ext(-9.0L));
      ASSERT_EQ(describe(load(v, 9)), "returned");
      EXPECT_TRUE(all_outputs(v, 0.0L)) << "and loads back";
    } else {
      EXPECT_EQ(describe(save(v, 9)), "write failed: " + expected_message(bank));
      EXPECT_TRUE(read_file(bank) == before) << "the file is unchanged";
    }
    EXPECT_EQ(data_listing(), "Keepvault9.ini");
  }
}

// --- Files held open by others (Windows' sharing modes) -------------------

#if defined(_WIN32)
struct Holder {
  DWORD sharing;  // what the other program lets others do with the file
  int held_ms;    // how long it holds the file
  bool saves;
  const char* why;
};

const Holder holders[] = {
    {FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 300, true,
     "a reader that shares everything, as a load opens the file: Windows replaces the file under it, Wine "
     "refuses while it is open, and the save waits it out"},
    {0, 300, true, "an editor that holds the file briefly is waited out"},
    {FILE_SHARE_READ, 300, true, "one that shares reading only, too"},
    {0, 3000, false, "one that holds it longer fails the save after about a second"},
};
#endif

TEST(StoreSharing, ASaveWaitsOutAProgramHoldingTheFile) {
#if !defined(_WIN32)
  GTEST_SKIP() << "sharing modes are Windows' own";
#else
  for (const Holder& c : holders) {
    SCOPED_TRACE(c.why);
    DataDirectory data;
    const std::string bank = DataDirectory::bank_file("2");
    write_file(bank, numbered_file());
    const HANDLE held = CreateFileA(bank.c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "the other program cannot open the file";
      continue;
    }
    std::thread holder([&] {
      Sleep(static_cast<DWORD>(c.held_ms));
      CloseHandle(held);
    });
    Vectors v;
    set_half_inputs(v);
    const auto start = std::chrono::steady_clock::now();
    const CallOutcome outcome = save(v, 2);
    const auto waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    holder.join();
    if (c.saves) {
      EXPECT_EQ(describe(outcome), "returned");
      EXPECT_EQ(read_file(bank), bank_file_text(half_texts()));
      if ((c.sharing & FILE_SHARE_WRITE) == 0) {
        EXPECT_GE(waited, 0.2) << "the file cannot be opened for the save meanwhile";
      }
    } else {
      EXPECT_EQ(describe(outcome), "write failed: " + expected_message(bank));
      EXPECT_EQ(read_file(bank), numbered_file());
      EXPECT_GE(waited, 0.9);
      EXPECT_LT(waited, 2.5) << "the wait is bounded";
    }
    EXPECT_EQ(data_listing(), "Keepvault2.ini");
  }
#endif
}

// --- The largest doubles ---------------------------------------------------

// The largest double and the three below it are all saved as
// "1.79769313486232E308", which lies beyond the double range; such a text
// comes back as the largest double, with no overflow, in any rounding.
TEST(StoreLargestDoubles, ComeBackAsTheLargestDouble) {
  DataDirectory data;
  Vectors v;
  double d = DBL_MAX;
  for (std::size_t i = 0; i < 4; ++i, d = std::nextafter(d, 0.0)) {
    v.set_input(i, ext_of_double(d));
    v.set_input(i + 4, ext_of_double(-d));
  }
  ASSERT_EQ(describe(save(v, 4)), "returned");
  const std::string file = read_file(DataDirectory::bank_file("4")).value_or("");
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(key_text(file, key(i)), i < 4 ? "1.79769313486232E308" : "-1.79769313486232E308") << key(i);
  }
  for (const std::uint16_t cw : {cw_trap_overflow, cw_upward_trap_overflow, cw_toward_zero}) {
    SCOPED_TRACE("control word " + std::to_string(cw));
    Vectors reader;
    EXPECT_EQ(describe(load(reader, 4, cw)), "returned");
    for (std::size_t i = 0; i < 8; ++i)
      EXPECT_EQ(reader.output_at(i), ext_of_double(i < 4 ? DBL_MAX : -DBL_MAX)) << key(i);
  }
}

}  // namespace
}  // namespace keepvault::test
