// kvhost: a host simulator. Loads a plug-in as a simulation host does, shows
// its pins, runs a step script over component instances and traces each step.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "fpu_option.h"
#include "input_file.h"
#include "keepvault/version.h"
#include "platform/platform.h"
#include "simulation.h"
#include "step_script.h"
#include "store/bank_names.h"

namespace {

using namespace keepvault::tools;
namespace fs = std::filesystem;

constexpr int exit_failed = 1;  // a step failed, an expectation was unmet, or output was lost
constexpr int exit_usage = 2;   // nothing ran: bad arguments, script or plug-in

constexpr const char* usage =
    "usage: kvhost [OPTION...] PLUGIN SCRIPT\n"
    "       kvhost --init-data\n"
    "Runs the step script SCRIPT (- for standard input) over the plug-in PLUGIN.\n"
    "The manual: " KEEPVAULT_TOOLS_MANUAL
    " (tools/README.md in the sources).\n"
    "An option's value may follow it or be joined by '='.\n"
    "  --csv         the trace as CSV on standard output; messages on standard error\n"
    "  --inputs      the table shows every input, not only the strobes\n"
    "  --vcd FILE    also write every instance's pins to FILE as a value change dump\n"
    "  --svg FILE    also write a timing diagram of the run to FILE, an SVG image\n"
    "  --fpu MODE    rounding (nearest, down, up, zero) and the exceptions to unmask\n"
    "                (invalid, denormal, zerodivide, overflow, underflow, inexact)\n"
    "  --keep-going  go on after a failed step (the default is to stop)\n"
    "  --init-data   create the Data directory beside this program, where the\n"
    "                plug-in keeps its banks\n"
    "  -h, --help    this text\n"
    "  --version     kvhost's version\n"
    "  --            what follows is PLUGIN and SCRIPT, even if it starts with '-'\n";

// What parse_options fills and run reads. An empty vcd_path or svg_path means that no such file is
// written, so --vcd= with nothing after it counts as no option. The operands keep their order,
// PLUGIN before SCRIPT; run checks how many there are.
struct Options {
  bool csv = false;
  bool show_inputs = false;
  bool keep_going = false;
  bool init_data = false;
  bool help = false;
  bool version = false;
  std::string vcd_path;
  std::string svg_path;
  keepvault::ext80::FpEnvironment fpu = keepvault::ext80::default_fp_environment;
  std::vector<std::string> operands;
};

// The options, each with what it sets: a flag, or a value that follows it
// (or is joined to it by '=').
struct OptionRule {
  std::string_view name;
  // Each row sets exactly one of flag and take. parse_options tests flag first and calls take
  // without a check when flag is null, so a row with both null would call through a null pointer.
  bool Options::*flag;                               // or null
  void (*take)(Options&, const std::string& value);  // for an option with a value
};

// The size is spelled out, so a new row needs it raised too; more rows than it says do not
// compile. The lambdas capture nothing, which is what lets them convert to plain function
// pointers.
constexpr std::array<OptionRule, 10> option_rules{{
    {"-h", &Options::help, nullptr},
    {"--help", &Options::help, nullptr},
    {"--version", &Options::version, nullptr},
    {"--csv", &Options::csv, nullptr},
    {"--inputs", &Options::show_inputs, nullptr},
    {"--keep-going", &Options::keep_going, nullptr},
    {"--init-data", &Options::init_data, nullptr},
    {"--vcd", nullptr, [](Options& o, const std::string& path) { o.vcd_path = path; }},
    {"--svg", nullptr, [](Options& o, const std::string& path) { o.svg_path = path; }},
    {"--fpu", nullptr,
     [](Options& o, const std::string& mode) {
       const auto env = parse_fpu_option(mode);
       // Refused while parsing, before the script is read or the plug-in is loaded. main answers
       // an invalid_argument with the usage text as well as the message.
       if (!env) throw std::invalid_argument("--fpu: \"" + mode + "\" is no mode");
       o.fpu = *env;
     }},
}};

// Throws std::invalid_argument for what it does not know.
Options parse_options(int argc, char** argv) {
  Options o;
  bool operands_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone '-' is an operand, since it stands for standard input. Operands and options may be
    // mixed: PLUGIN --csv SCRIPT gives two operands and one flag.
    if (operands_only || arg == "-" || !arg.starts_with("-")) {
      o.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      operands_only = true;
      continue;
    }
    // --name=value, or --name value
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
    // Without '=', equals is npos and substr takes the whole word. --fpu=down gives the name
    // --fpu, while -h=1 is not split, as only long options are, and ends as an unknown option.
    const std::string name = arg.substr(0, equals);
    const auto rule =
        std::find_if(option_rules.begin(), option_rules.end(), [&](const OptionRule& r) { return r.name == name; });
    if (rule == option_rules.end()) throw std::invalid_argument("unknown option " + name);
    if (rule->flag != nullptr) {
      // Otherwise --csv=no would switch CSV on.
      if (equals != std::string::npos) throw std::invalid_argument(name + " takes no value");
      o.*(rule->flag) = true;
    } else if (equals != std::string::npos) {
      rule->take(o, arg.substr(equals + 1));
    } else if (i + 1 >= argc) {
      throw std::invalid_argument(name + " needs a value");
    } else {
      // The next word is the value whatever it looks like: --vcd --csv names a file called --csv.
      // The increment keeps the loop from reading that word again as an argument.
      rule->take(o, argv[++i]);
    }
  }
  return o;
}

// Beside the executable, as for any host of the plug-in.
fs::path data_directory() {
  return fs::path(keepvault::platform::executable_path()).parent_path() / keepvault::store::bank_data_directory;
}

// A name without a directory is the file in the working directory when there
// is one, as a user means it; otherwise the loader searches for the name (a
// system library, or on Win32 one beside kvhost).
std::string plugin_path(const std::string& operand) {
  const fs::path path(operand);
  std::error_code ignored;
  // The error_code overload answers false, rather than throwing, for a name that cannot be
  // examined. The absolute path holds a directory, so dlopen opens that very file and does not
  // search for it: plugin.so in /work becomes /work/plugin.so.
  if (!path.has_parent_path() && fs::is_regular_file(path, ignored)) return fs::absolute(path).string();
  return operand;
}

// Carries out the parsed command line and returns the exit status. The script is read before the
// plug-in is loaded, but parsed after it, because its pin names are checked against the declared
// ones. The traces are created last, so a script with an error never gets as far as opening the
// --vcd or --svg file.
int run(const Options& o) {
  if (o.help) {
    std::cout << usage;
    return 0;
  }
  if (o.version) {
    std::cout << "kvhost " << KEEPVAULT_VERSION << '\n';
    return 0;
  }
  if (o.init_data) {
    const fs::path data = data_directory();
    // False means that the directory was there already, hence the two messages; a directory that
    // cannot be created throws. With operands the run then goes on, so one command can create the
    // directory and use it.
    const bool created = fs::create_directories(data);
    std::cout << (created ? "created " : "exists: ") << data.string() << '\n';
    if (o.operands.empty()) return 0;
  }
  if (o.operands.size() != 2) throw std::invalid_argument("PLUGIN and SCRIPT are needed");
  const std::string name = input_name(o.operands[1]);
  const std::string text = read_input_file(o.operands[1]);

  const Plugin plugin(plugin_path(o.operands[0]));
  PinNames pins;
  // The plug-in's order must be kept: a name's position here is the index of its element in the
  // vector that Calculate gets.
  for (unsigned i = 0; i < plugin.num_inputs(); ++i)
    pins.inputs.push_back(plugin.input_name(static_cast<std::uint8_t>(i)));
  for (unsigned i = 0; i < plugin.num_outputs(); ++i)
    pins.outputs.push_back(plugin.output_name(static_cast<std::uint8_t>(i)));

  std::ostringstream about;
  about << "plug-in " << o.operands[0] << '\n';
  about << "  inputs (" << pins.inputs.size() << "):";
  for (const std::string& pin : pins.inputs) about << ' ' << pin;
  about << "\n  outputs (" << pins.outputs.size() << "):";
  for (const std::string& pin : pins.outputs) about << ' ' << pin;
  const fs::path data = data_directory();
  about << "\n  banks in " << data.string()
        << (fs::is_directory(data) ? "" : " (missing: loads give 0.0, saves fail; kvhost --init-data creates it)")
        << "\n";
  const std::string standard_output = "standard output";
  // Written at once, so that a failed write leaves its reason for the check.
  errno = 0;
  // With --csv the description goes to standard error, so that it does not land among the CSV
  // lines.
  if (o.csv) {
    std::cerr << about.str();
  } else {
    std::cout << about.str();
    flush_or_throw(std::cout, standard_output);
  }

  StepScript script;
  try {
    script = parse_step_script(text, pins.inputs, pins.outputs);
  } catch (const ScriptError& e) {
    // The parser knows only line numbers, so the script's name is added here. reason() is used
    // because what() already begins with the line; the message reads like steps.txt:7: no instance
    // b.
    throw std::runtime_error(name + ":" + std::to_string(e.line()) + ": " + e.reason());
  }

  std::vector<std::unique_ptr<Trace>> traces;
  traces.push_back(o.csv ? csv_trace(std::cout, standard_output, std::cerr, pins)
                         : table_trace(std::cout, standard_output, pins, o.show_inputs, script));
  if (!o.vcd_path.empty()) traces.push_back(vcd_trace(o.vcd_path, pins));
  // The title is the script's name without directories: /work/read.steps gives read.steps.
  if (!o.svg_path.empty()) traces.push_back(svg_trace(o.svg_path, fs::path(name).filename().string(), pins));
  const std::unique_ptr<Trace> trace = trace_set(std::move(traces));

  const RunSettings settings{o.fpu, !o.keep_going, name};
  const RunResult result = run_script(plugin, script, settings, pins, *trace);
  // The totals must go in before finish, because a trace that writes only at the end has to hold
  // them by then.
  trace->note(std::to_string(result.failed_steps) + " failed step(s), " + std::to_string(result.unmet_expectations) +
              " unmet expectation(s)");
  trace->finish();
  // Neither count is ever negative, so the sum is 0 only when both are.
  return result.failed_steps + result.unmet_expectations == 0 ? 0 : exit_failed;
}

}  // namespace

// Turns the way a run ends into the exit status. The handlers are tried in order, so OutputError
// and std::invalid_argument must stand before std::exception, their common base: behind it, lost
// output would be reported as exit_usage and a bad argument would not bring up the usage text.
int main(int argc, char** argv) {
  try {
    const int status = run(parse_options(argc, argv));
    // Text may still be in the buffer here. Returning without this flush could report success for
    // output that was never written.
    flush_or_throw(std::cout, "standard output");
    return status;
  } catch (const OutputError& e) {
    std::cerr << "kvhost: " << e.what() << '\n';
    return exit_failed;
  } catch (const std::invalid_argument& e) {
    std::cerr << "kvhost: " << e.what() << '\n' << usage;
  } catch (const std::exception& e) {
    std::cerr << "kvhost: " << e.what() << '\n';
  }
  return exit_usage;
}
