// What both builds share of running this program as another user: the
// setpriv command line, before the program itself.

#include <string>

#include "tests/host/plugin_host.h"
#include "tests/store/machine.h"

namespace keepvault::test {

std::string shell_quoted(const std::string& text) {
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

int run_test_program_as(const MachineUser& user, const std::vector<std::string>& arguments) {
  std::string command = "setpriv --reuid=" + std::to_string(user.uid) + " --regid=" + std::to_string(user.gid);
  if (user.groups.empty()) {
    command += " --clear-groups";
  } else {
    command += " --groups=";
    for (std::size_t i = 0; i < user.groups.size(); ++i) command += (i ? "," : "") + std::to_string(user.groups[i]);
  }
  command += " " + program_command();
  for (const std::string& a : arguments) command += " " + shell_quoted(a);
  return run_machine_command(command);
}

}  // namespace keepvault::test
