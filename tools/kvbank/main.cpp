// kvbank: looks into and edits the banks of a Data directory with the
// plug-in's own value text and profile service.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bank_commands.h"
#include "bank_files.h"
#include "platform/platform.h"
#include "value_text/value_text.h"

namespace {

using namespace keepvault::tools;
namespace fs = std::filesystem;

constexpr const char* usage =
    "usage: kvbank [--data DIR] COMMAND\n"
    "  list                     the banks that have a file\n"
    "  show BANK                the sixteen keys: text, the value they load as, and why a\n"
    "                           value loads as 0.0\n"
    "  set BANK INDEX=VALUE...  write keys as a save writes them\n"
    "  check                    every key of every bank that loads as 0.0 without holding\n"
    "                           zero; exit status 1 when there is one\n"
    "  export [BANK...]         banks as CSV: bank,index,value,text\n"
    "  import FILE              write the keys of such a CSV (\"-\": standard input)\n"
    "DIR is the Data directory, by default the one beside this program.\n";

int run(std::vector<std::string> args) {
  fs::path data = fs::path(keepvault::platform::executable_path()).parent_path() / "Data";
  if (args.size() >= 2 && args[0] == "--data") {
    data = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || args[0] == "--help") {
    (args.empty() ? std::cerr : std::cout) << usage;
    return args.empty() ? exit_usage : exit_ok;
  }
  // As the plug-in takes it when it loads: the user's decimal separator.
  const BankCommandContext context{data, keepvault::platform::locale_decimal_mark(), std::cout, std::cerr};
  const std::string& command = args[0];
  const std::vector<std::string> operands(args.begin() + 1, args.end());
  const auto banks_of = [](auto first, auto last) -> std::optional<std::vector<std::int64_t>> {
    std::vector<std::int64_t> banks;
    for (; first != last; ++first) {
      const auto bank = parse_bank_number(*first);
      if (!bank) return std::nullopt;
      banks.push_back(*bank);
    }
    return banks;
  };
  if ((command == "list" || command == "check") && operands.empty()) {
    if (!fs::is_directory(data)) {
      std::cerr << "kvbank: no Data directory " << data.string() << '\n';
      return exit_problem;
    }
    return command == "list" ? list_command(context) : check_command(context);
  }
  if (command == "show" && operands.size() == 1) {
    if (const auto banks = banks_of(operands.begin(), operands.end())) return show_command(context, banks->front());
  }
  if (command == "set" && operands.size() >= 2) {
    if (const auto banks = banks_of(operands.begin(), operands.begin() + 1)) {
      return set_command(context, banks->front(), {operands.begin() + 1, operands.end()});
    }
  }
  if (command == "export") {
    if (const auto banks = banks_of(operands.begin(), operands.end())) return export_command(context, *banks);
  }
  if (command == "import" && operands.size() == 1) {
    if (operands[0] == "-") return import_command(context, std::cin);
    std::ifstream in(operands[0], std::ios::binary);
    if (!in) {
      std::cerr << "kvbank: cannot read " << operands[0] << '\n';
      return exit_problem;
    }
    return import_command(context, in);
  }
  std::cerr << usage;
  return exit_usage;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run({argv + 1, argv + argc});
  } catch (const std::exception& e) {
    std::cerr << "kvbank: " << e.what() << '\n';
    return exit_problem;
  }
}
