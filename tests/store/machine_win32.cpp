#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/host/plugin_host.h"
#include "tests/store/machine.h"
#include "tests/store/store_harness.h"

namespace keepvault::test {

namespace {

// A Win32 program, run to its end: its exit code.
bool run_process(const std::string& application, std::string command_line, DWORD& exit_code) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  return true;
}

// Starts a Linux program, and leaves it. Wine runs it outside its own
// processes and makes no handles for it, but still fills the handles of
// PROCESS_INFORMATION, with whatever its stack held there: at times a handle
// of this process, which closing them would close (a test's file held
// without sharing, once). So they are never touched.
bool start_linux_program(std::string command_line) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION unusable{};
  return CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &unusable) != FALSE;
}

}  // namespace

std::string machine_path(const std::string& path) {
  // Wine maps the Linux root to drive Z:.
  std::string unix_path = path.starts_with("Z:") || path.starts_with("z:") ? path.substr(2) : path;
  std::replace(unix_path.begin(), unix_path.end(), '\\', '/');
  return unix_path;
}

int run_machine_command(const std::string& command) {
  // Wine starts a Linux program but cannot wait for it: the script leaves its
  // exit status in a file, which appears whole (by rename) when it is done.
  const std::string base = executable_directory() + "machine_command";
  const std::string status_file = base + ".status";
  std::filesystem::remove(status_file);
  write_file(base + ".sh", command + "\necho $? > '" + machine_path(status_file) + ".part' && mv '" +
                               machine_path(status_file) + ".part' '" + machine_path(status_file) + "'\n");
  if (!start_linux_program("/bin/sh \"" + machine_path(base + ".sh") + "\"")) return -1;
  for (int waited_ms = 0; waited_ms < 20000; waited_ms += 20) {
    if (const auto status = read_file(status_file)) {
      std::filesystem::remove(status_file);
      std::filesystem::remove(base + ".sh");
      return std::atoi(status->c_str());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

bool profile_service_is_wines() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void remove_directory_tree(const std::string& path) {
  run_machine_command("rm -rf " + shell_quoted(machine_path(path)));
}

std::string program_command() {
  char program[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  const char* prefix = std::getenv("KEEPVAULT_USER_WINEPREFIX");
  if (length == 0 || length >= sizeof program || prefix == nullptr) return "false";
  const std::string home = std::filesystem::path(prefix).parent_path().string();
  return "env HOME=" + shell_quoted(home) + " WINEPREFIX=" + shell_quoted(prefix) + " WINEDEBUG=-all wine " +
         shell_quoted(machine_path(std::string(program, length)));
}

int run_test_program(const std::vector<std::string>& arguments) {
  char program[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  if (length == 0 || length >= sizeof program) return -1;
  std::string command_line = std::string("\"") + program + "\"";
  for (const auto& a : arguments) command_line += " \"" + a + "\"";
  DWORD exit_code = 0;
  if (!run_process(program, command_line, exit_code)) return -1;
  return static_cast<int>(exit_code);
}

}  // namespace keepvault::test
