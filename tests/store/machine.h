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

}  // namespace keepvault::test
