#pragma once
// What the store tests ask of the machine beyond the plug-in: commands of
// the Linux system under the tests (chattr, mount), and further runs of the
// test program as a second host process.

#include <string>
#include <vector>

namespace keepvault::test {

// Runs `command` with /bin/sh on the Linux system and gives its exit status
// (a Win32 program under Wine reaches it too).
int run_machine_command(const std::string& command);

// The Linux path of a path of this program's file system.
std::string machine_path(const std::string& path);

// Whether the plug-in's profile service is Wine's kernel32 (a Win32 build
// running under Wine).
bool profile_service_is_wines();

// Runs this test program again, as a process of its own, with `arguments`;
// gives its exit code.
int run_test_program(const std::vector<std::string>& arguments);

// Removes the directory and everything in it, whatever kind of file (MinGW's
// std::filesystem loops on a FIFO).
void remove_directory_tree(const std::string& path);

// `text` as one word of a Linux shell command.
std::string shell_quoted(const std::string& text);

// How this program is started from a Linux shell (under Wine: through wine,
// in the prefix that KEEPVAULT_USER_WINEPREFIX names).
std::string program_command();

// A user other than root, for what root is always allowed.
struct MachineUser {
  unsigned uid;
  unsigned gid;
  std::vector<unsigned> groups;  // supplementary
};

// Runs this test program again as `user` (setpriv on the Linux system), with
// `arguments`; gives its exit code, or -1 when it could not be run. Under
// Wine it runs in the prefix that KEEPVAULT_USER_WINEPREFIX names, which the
// user owns.
int run_test_program_as(const MachineUser& user, const std::vector<std::string>& arguments);

}  // namespace keepvault::test
