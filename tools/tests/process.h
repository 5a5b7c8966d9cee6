#pragma once
// Runs a program as a process of its own and collects what it prints.

#include <string>
#include <vector>

namespace keepvault::tools::test {

struct ProcessResult {
  int exit_status;
  std::string output;  // standard output and standard error, in the order written
};

// args[0] is the program's path. Paths and arguments must not hold quotes.
ProcessResult run_process(const std::vector<std::string>& args);

// Standard output alone; standard error is dropped.
ProcessResult run_process_stdout(const std::vector<std::string>& args);

}  // namespace keepvault::tools::test
