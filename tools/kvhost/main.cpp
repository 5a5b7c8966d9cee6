// kvhost: a host simulator. Loads a plug-in as a simulation host does, shows
// its pins, runs a step script over component instances and traces each step.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fpu_option.h"
#include "platform/platform.h"
#include "simulation.h"
#include "step_script.h"
#include "x87_control.h"

namespace {

using namespace keepvault::tools;
namespace fs = std::filesystem;

constexpr int exit_failed = 1;  // a step failed or an expectation was unmet
constexpr int exit_usage = 2;   // nothing ran: bad arguments, script or plug-in

constexpr const char* usage =
    "usage: kvhost [--csv] [--vcd FILE] [--fpu ROUNDING[,EXCEPTION...]] [--keep-going] PLUGIN SCRIPT\n"
    "       kvhost --init-data\n"
    "Runs the step script SCRIPT over the plug-in PLUGIN; see tools/README.md.\n"
    "  --csv         the trace as CSV on standard output; messages on standard error\n"
    "  --vcd FILE    also write every instance's pins to FILE as a value change dump\n"
    "  --fpu MODE    rounding (nearest, down, up, zero) and the exceptions to unmask\n"
    "                (invalid, denormal, zerodivide, overflow, underflow, inexact)\n"
    "  --keep-going  go on after a failed step (the default is to stop)\n"
    "  --init-data   create the Data directory beside this program, where the\n"
    "                plug-in keeps its banks\n";

struct Options {
  bool csv = false;
  bool keep_going = false;
  bool init_data = false;
  bool help = false;
  std::string vcd_path;
  keepvault::FpEnvironment fpu = keepvault::default_fp_environment;
  std::vector<std::string> operands;
};

// Throws std::invalid_argument for an option it does not know.
Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help") {
      o.help = true;
    } else if (arg == "--csv") {
      o.csv = true;
    } else if (arg == "--keep-going") {
      o.keep_going = true;
    } else if (arg == "--init-data") {
      o.init_data = true;
    } else if (arg == "--vcd") {
      o.vcd_path = value();
    } else if (arg == "--fpu") {
      const std::string mode = value();
      const auto env = parse_fpu_option(mode);
      if (!env) throw std::invalid_argument("--fpu: \"" + mode + "\" is no mode");
      o.fpu = *env;
    } else if (arg.starts_with("--")) {
      throw std::invalid_argument("unknown option " + arg);
    } else {
      o.operands.push_back(arg);
    }
  }
  return o;
}

// Beside the executable, as for any host of the plug-in.
fs::path data_directory() {
  return fs::path(keepvault::platform::executable_path()).parent_path() / "Data";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int run(const Options& o) {
  if (o.help) {
    std::cout << usage;
    return 0;
  }
  if (o.init_data) {
    const fs::path data = data_directory();
    const bool created = fs::create_directories(data);
    std::cout << (created ? "created " : "exists: ") << data.string() << std::endl;
    if (o.operands.empty()) return 0;
  }
  if (o.operands.size() != 2) throw std::invalid_argument("PLUGIN and SCRIPT are needed");

  const Plugin plugin(o.operands[0]);
  std::vector<std::string> inputs, outputs;
  for (unsigned i = 0; i < plugin.num_inputs(); ++i) inputs.push_back(plugin.input_name(static_cast<std::uint8_t>(i)));
  for (unsigned i = 0; i < plugin.num_outputs(); ++i) outputs.push_back(plugin.output_name(static_cast<std::uint8_t>(i)));

  std::ostream& info = o.csv ? std::cerr : std::cout;
  info << "plug-in " << o.operands[0] << '\n';
  info << "  inputs (" << inputs.size() << "):";
  for (const std::string& name : inputs) info << ' ' << name;
  info << "\n  outputs (" << outputs.size() << "):";
  for (const std::string& name : outputs) info << ' ' << name;
  const fs::path data = data_directory();
  info << "\n  banks in " << data.string()
       << (fs::is_directory(data) ? "" : " (missing: loads give 0.0, saves fail; kvhost --init-data creates it)")
       << "\n";

  const StepScript script = parse_step_script(read_file(o.operands[1]), inputs, outputs);
  const std::unique_ptr<Trace> trace =
      o.csv ? csv_trace(std::cout, std::cerr, inputs, outputs) : table_trace(std::cout, inputs, outputs);

  std::vector<std::string> vcd_pins = inputs;
  vcd_pins.insert(vcd_pins.end(), outputs.begin(), outputs.end());
  vcd_pins.push_back(std::string(bank_pin));
  std::ofstream vcd_file;
  std::unique_ptr<VcdWriter> vcd;
  if (!o.vcd_path.empty()) {
    vcd_file.open(o.vcd_path, std::ios::binary);
    if (!vcd_file) throw std::runtime_error("cannot write " + o.vcd_path);
    vcd = std::make_unique<VcdWriter>(vcd_file, script.instances, vcd_pins);
  }

  const RunSettings settings{x87_control_word(o.fpu), !o.keep_going};
  const RunResult result = run_script(plugin, script, settings, inputs, outputs, *trace, vcd.get());
  trace->note(std::to_string(result.failed_steps) + " failed step(s), " +
              std::to_string(result.unmet_expectations) + " unmet expectation(s)");
  trace->finish();
  return result.failed_steps + result.unmet_expectations == 0 ? 0 : exit_failed;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parse_options(argc, argv));
  } catch (const std::invalid_argument& e) {
    std::cerr << "kvhost: " << e.what() << '\n' << usage;
  } catch (const std::exception& e) {
    std::cerr << "kvhost: " << e.what() << '\n';
  }
  return exit_usage;
}
