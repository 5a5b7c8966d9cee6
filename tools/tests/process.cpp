/*
 * Builds one shell command line from the arguments and redirections, runs it through popen and
 * reads the pipe to its end before pclose gives the exit status.
 */
#include "process.h"

#include <cstdio>
#include <stdexcept>

#if defined(_WIN32)
#define popen _popen
#define pclose _pclose
#else
#include <sys/wait.h>
#endif

namespace keepvault::tools::test {

ProcessResult run_process(const std::vector<std::string>& args, const Redirection& streams) {
  std::string command;
  for (const std::string& arg : args) command += "\"" + arg + "\" ";
  if (!streams.input.empty()) command += "<\"" + streams.input + "\" ";
    // Standard error into the pipe before standard output leaves it.
#if defined(_WIN32)
  command += streams.errors ? "2>&1 " : "2>NUL ";
#else
  command += streams.errors ? "2>&1 " : "2>/dev/null ";
#endif
  if (!streams.output.empty()) command += ">\"" + streams.output + "\"";
#if defined(_WIN32)
  // cmd.exe drops the first and the last quote of the line.
  command = "\"" + command + "\"";
#endif
  FILE* pipe = popen(command.c_str(), "r");
  // Null means that no shell was started; a missing program shows up as the shell's own exit
  // status instead, 127 under sh.
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  ProcessResult result{0, {}};
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  const int status = pclose(pipe);
#if defined(_WIN32)
  result.exit_status = status;
#else
  // A signal becomes 128 plus its number, as shells report it: SIGSEGV, 11, gives 139.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
  return result;
}

ProcessResult run_process_stdout(const std::vector<std::string>& args) { return run_process(args, {{}, {}, false}); }

}  // namespace keepvault::tools::test
