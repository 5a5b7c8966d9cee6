// kvbank: looks into and edits the banks of a Data directory with the
// plug-in's own value text and profile service.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "bank_commands.h"
#include "bank_directory.h"
#include "input_file.h"
#include "keepvault/version.h"
#include "platform/platform.h"
#include "store/bank_names.h"

namespace {

using namespace keepvault::tools;
namespace fs = std::filesystem;

constexpr const char* usage =
    "usage: kvbank [--data DIR] [--separator C] COMMAND [OPERAND...]\n"
    "       kvbank -h | --help | --version\n"
    "  list                     the banks that have a file\n"
    "  show BANK                the sixteen keys: text, the value they load as, and why a\n"
    "                           value loads as 0.0\n"
    "  set BANK INDEX=VALUE...  write keys as a save writes them (a new bank: all sixteen,\n"
    "                           0 where not given)\n"
    "  check                    every key of every bank that loads as 0.0 without holding\n"
    "                           zero; exit status 1 when there is one\n"
    "  export [BANK...]         banks as CSV: bank,index,value,text\n"
    "  import FILE              write the keys of such a CSV (\"-\": standard input)\n"
    "  --data DIR               the Data directory, by default the one beside this\n"
    "                           program (also --data=DIR)\n"
    "  --separator C            the CSV field separator of export and import: , ; | or\n"
    "                           tab (import finds it in a sep= line or the header)\n"
    "  --                       every word after it is an operand\n"
    "  -h, --help               this text\n"
    "  --version                kvbank's version\n"
    "The manual: " KEEPVAULT_TOOLS_MANUAL " (tools/README.md in the sources).\n";

// What the arguments ask for that cannot be done: the message says why.
class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Throws instead of returning an error, so a bad number ends the command with the usage text and
// exit status 2.
std::int64_t bank_operand(const std::string& text) {
  const std::optional<std::int64_t> bank = parse_bank_number(text);
  if (!bank) throw UsageError("\"" + text + "\" is not a bank number");
  return *bank;
}

// Checks the count before a command indexes its operands. The phrase in what completes both
// messages, "needs ..." and "takes ...", and is not used when most is 0.
void expect_operands(const std::string& command, const std::vector<std::string>& operands, std::size_t least,
                     std::size_t most, const char* what) {
  if (operands.size() < least) throw UsageError(command + " needs " + what);
  if (operands.size() > most) {
    // With most operands allowed, operands[most] is the first one too many: for "show 1 2", most
    // is 1 and the message names "2".
    throw UsageError(command + (most == 0 ? " takes no operand" : " takes " + std::string(what)) + ": \"" +
                     operands[most] + "\" is one too many");
  }
}

// The order matters: operand counts first, then the directory, then the command itself. A wrong
// count is therefore reported as bad usage even when the directory is missing. An unknown command
// passes all these tests and reaches the throw at the end.
int run_command(const BankCommandContext& context, const std::string& command,
                const std::vector<std::string>& operands) {
  // These forms walk the whole directory, so it must exist. The others name their banks or a file
  // and are not stopped here.
  const bool needs_directory = command == "list" || command == "check" || (command == "export" && operands.empty());
  if (command == "list" || command == "check") expect_operands(command, operands, 0, 0, "");
  if (command == "show") expect_operands(command, operands, 1, 1, "one BANK");
  if (command == "set") expect_operands(command, operands, 2, SIZE_MAX, "BANK and INDEX=VALUE...");
  if (command == "import") expect_operands(command, operands, 1, 1, "one FILE");
  if (needs_directory && !fs::is_directory(context.data)) {
    context.err << "kvbank: no Data directory " << context.data.string() << '\n';
    return exit_problem;
  }
  if (command == "list") return list_command(context);
  if (command == "check") return check_command(context);
  if (command == "show") return show_command(context, bank_operand(operands[0]));
  if (command == "set") return set_command(context, bank_operand(operands[0]), {operands.begin() + 1, operands.end()});
  if (command == "export") {
    std::vector<std::int64_t> banks;
    // Every number is parsed before the export starts, so one bad operand stops it with nothing
    // exported.
    for (const std::string& operand : operands) banks.push_back(bank_operand(operand));
    return export_command(context, banks);
  }
  if (command == "import") {
    const std::string text = read_input_file(operands[0]);
    return import_command(context, input_name(operands[0]), text);
  }
  throw UsageError("unknown command \"" + command + "\"");
}

// Options come before COMMAND or after it; after "--" every word is an
// operand. A negative bank number ("-3") is no option: options begin with
// "--" or are "-h".
int run(const std::vector<std::string>& args, std::ostream& out) {
  // The default is found from the program's own path, not the current directory, so it does not
  // depend on where kvbank is started.
  fs::path data =
      fs::path(keepvault::platform::executable_path()).parent_path() / keepvault::store::bank_data_directory;
  std::optional<char> separator;
  std::optional<std::string> command;
  std::vector<std::string> operands;
  bool options = true;
  for (std::size_t next = 0; next < args.size(); ++next) {
    const std::string& arg = args[next];
    // A word with a single dash is an option only before the command. In "show -3" the -3 is an
    // operand, and so is the "-" of "import -", while "-3 show" fails as an unknown option.
    const bool option = options && (arg.starts_with("--") || arg == "-h" || (!command && arg.starts_with("-")));
    if (!option) {
      if (!command) {
        command = arg;
      } else {
        operands.push_back(arg);
      }
      continue;
    }
    const std::size_t equals = arg.find('=');
    // Without an equals sign the position is npos, and substr then gives the whole word as the
    // name.
    const std::string name = arg.substr(0, equals);
    // Gives the option's value from either form. "--data=a=b" splits at the first equals sign and
    // gives "a=b"; "--data DIR" takes the next word, even one that starts with dashes. That second
    // form moves next forward, so the loop does not read the value again as a command or operand.
    // It must therefore be called once per option.
    const auto value = [&](const char* what) -> std::string {
      if (equals != std::string::npos) return arg.substr(equals + 1);
      if (++next == args.size()) throw UsageError(name + " needs " + what);
      return args[next];
    };
    // Options that take no value are compared by the whole word, so "--version=1" falls through to
    // the unknown option error.
    if (arg == "--") {
      options = false;
    } else if (arg == "-h" || arg == "--help") {
      // Returns at once, so no command is needed and later words are not looked at, though a bad
      // option before this one has already thrown.
      out << usage;
      return exit_ok;
    } else if (arg == "--version") {
      out << "kvbank " << KEEPVAULT_VERSION << '\n';
      return exit_ok;
    } else if (name == "--data") {
      // When the option is repeated, the last one wins.
      data = value("a directory");
    } else if (name == "--separator") {
      const std::string text = value("a character");
      const std::string given = text == "tab" ? "\t" : text;
      // The size test comes first, so an empty value is refused before its first character is
      // read.
      if (given.size() != 1 || csv_separators.find(given[0]) == std::string_view::npos) {
        throw UsageError("--separator: \"" + text + "\" is none of , ; | tab");
      }
      separator = given[0];
    } else {
      throw UsageError("unknown option " + arg);
    }
  }
  if (!command) throw UsageError("a COMMAND is needed");
  // As the plug-in takes it when it loads: the user's decimal separator.
  const BankCommandContext context{data, keepvault::platform::locale_decimal_mark(), out, std::cerr, separator};
  return run_command(context, *command, operands);
}

// The output in one write at the end, so that a lost one is seen with its
// reason.
bool write_standard_output(const std::string& text) {
  // Cleared so that an error left by earlier work is not reported as the reason for this failure.
  errno = 0;
  // The flush is part of the test: fwrite may only fill the buffer, and a full disk or closed pipe
  // then shows up when the buffer is emptied.
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return true;
  // Kept before the message is written, because that output may change errno. EIO stands in when
  // the failed call set no reason.
  const int reason = errno != 0 ? errno : EIO;
  std::cerr << "kvbank: cannot write standard output: " << std::generic_category().message(reason) << '\n';
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Commands write here, not to standard output, so text produced before an exception is still
  // printed below. Errors go straight to standard error and can appear first.
  std::ostringstream out;
  int status = exit_problem;
  // UsageError is itself a std::exception, so its handler must stand first; otherwise bad
  // arguments would give status 1 and no usage text.
  try {
    status = run({argv + 1, argv + argc}, out);
  } catch (const UsageError& e) {
    std::cerr << "kvbank: " << e.what() << '\n' << usage;
    status = exit_usage;
  } catch (const std::exception& e) {
    std::cerr << "kvbank: " << e.what() << '\n';
    status = exit_problem;
  }
  // A lost output overrides the command's own status, so a script cannot take exit 0 for a
  // complete export.
  if (!write_standard_output(out.str())) return exit_problem;
  return status;
}
