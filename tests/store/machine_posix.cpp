/*
 * Runs shell commands through system() and reruns the test program by fork and execv, without a
 * shell; both give an exit code, or -1.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/host/plugin_host.h"
#include "tests/store/machine.h"

namespace keepvault::test {

int run_machine_command(const std::string& command) {
  const int status = std::system(command.c_str());
  // A shell ended by a signal, or a failed system(), gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool profile_service_is_wines() { return false; }

std::string machine_path(const std::string& path) { return path; }

namespace {

std::string program_path() {
  std::string program(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", program.data(), program.size());
  // readlink adds no terminator, so its length cuts the string; on failure the path is empty,
  // which run_test_program turns into -1.
  program.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return program;
}

}  // namespace

void remove_directory_tree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string program_command() { return shell_quoted(program_path()); }

int run_test_program(const std::vector<std::string>& arguments) {
  std::string program = program_path();
  if (program.empty()) return -1;
  std::vector<char*> argv{program.data()};
  std::vector<std::string> copies = arguments;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; _exit keeps the child from running the parent's exit handlers
    // or flushing its copied stdio buffers.
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace keepvault::test
