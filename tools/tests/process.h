#pragma once
// Runs a program as a process of its own and collects what it prints.

#include <string>
#include <vector>

namespace keepvault::tools::test {

struct ProcessResult {
  int exit_status;
  std::string output;  // standard output and standard error, in the order written
};

// Where the process's standard streams go, other than into the output.
struct Redirection {
  std::string input;   // a file for standard input; by default the test's own
  std::string output;  // a file for standard output, which is then not collected
  bool errors = true;  // collect standard error (false: drop it)
};

// args[0] is the program's path. Paths and arguments must not hold quotes.
ProcessResult run_process(const std::vector<std::string>& args, const Redirection& streams = {});

// Standard output alone; standard error is dropped.
ProcessResult run_process_stdout(const std::vector<std::string>& args);

}  // namespace keepvault::tools::test
