#pragma once
// A host directory of its own for each test: kvhost, kvbank and the plug-in
// copied into a fresh directory, as a user installs them, so that each test
// has its own Data directory beside its own host executable.

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "tests/support/files.h"

namespace keepvault::tools::test {

// The source tree (examples, README).
std::filesystem::path source_path(const std::string& relative);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

// The text with CR LF line ends turned into LF.
std::string without_cr(std::string text);

// The machine's file at a Unix path (/dev/full), as the tools under test name
// it: under Wine, on drive Z:.
std::string machine_file(const std::string& unix_path);

class Sandbox {
 public:
  // with_data: create the Data directory beside the copied host.
  explicit Sandbox(bool with_data = true);

  const std::filesystem::path& dir() const { return directory_.path(); }
  std::filesystem::path data() const { return dir() / "Data"; }
  std::filesystem::path plugin() const;
  std::filesystem::path bank_file(long long bank) const;
  // The names in the Data directory, sorted, but for the saves' lock file,
  // which holds no data.
  std::vector<std::string> data_files() const;

  // kvhost [options] PLUGIN SCRIPT, the script given by its path.
  ProcessResult kvhost(const std::filesystem::path& script, const std::vector<std::string>& options = {}) const;
  // kvhost with any arguments.
  ProcessResult kvhost_args(const std::vector<std::string>& args, bool stdout_only = false) const;
  ProcessResult kvhost_args(const std::vector<std::string>& args, const Redirection& streams) const;
  // kvbank --data DATA args...
  ProcessResult kvbank(const std::vector<std::string>& args, bool stdout_only = false) const;
  ProcessResult kvbank(const std::vector<std::string>& args, const Redirection& streams) const;

 private:
  keepvault::test::TemporaryDirectory directory_{"kvtools"};  // removed with all in it
};

}  // namespace keepvault::tools::test
