/*
 * Runs a parsed step script over a plug-in. run_script puts sim_start and sim_stop around the
 * commands, and Run keeps the instances' vectors between them. A step sets its pins and then
 * calculates the instances in turn; since the vectors persist, a pin that a step does not name
 * keeps its value, and an expectation reads the outputs the latest step left. Each calculation
 * reaches the trace as a row, each unmet expectation as a note.
 */
#include "simulation.h"

#include <algorithm>

#include "ext80/from_double.h"
#include "ext80/to_double.h"
#include "ext80/to_int64.h"
#include "fpu_option.h"
#include "store/bank_names.h"
#include "store/vector_layout.h"
#include "value_literal.h"

namespace keepvault::tools {

namespace {

// The instance elements a host knows of: the strobes' previous values and
// the bank number.
using store::vector_layout::bank_number;
using store::vector_layout::instance_elements;
// Any name but /WR gets the read strobe's element. That is enough while falling_edges passes only
// the two names in strobes; a third strobe would need its own case here.
std::size_t previous_level(std::string_view strobe) {
  return strobe == "/WR" ? store::vector_layout::previous_write_level : store::vector_layout::previous_read_level;
}

// The three vectors of one instance, each exactly as long as the plug-in
// asks for, so that a sanitizer sees any access beyond them.
struct Instance {
  std::string name;
  std::vector<unsigned char> input, output, instance;

  ext80::Ext80 get(const std::vector<unsigned char>& v, std::size_t i) const {
    return ext80::read(ext80::element(v.data(), i));
  }
  void set(std::vector<unsigned char>& v, std::size_t i, ext80::Ext80 x) {
    ext80::write(ext80::element(v.data(), i), x);
  }
  std::vector<ext80::Ext80> all(const std::vector<unsigned char>& v) const {
    std::vector<ext80::Ext80> values;
    for (std::size_t i = 0; i < v.size() / ext80::bytes; ++i) values.push_back(get(v, i));
    return values;
  }
};

// Gives names.size() when the name is absent. falling_edges tests for that; the other callers rely
// on the parser, which lets only declared pins through.
std::size_t index_of(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// Compares the values as they are, then, unless the script gave a raw pattern, with the expected
// value narrowed to a double and widened again. An expected 0.1 has more significant bits than a
// double holds, so an output that passed through a double matches only the second way.
bool output_matches(ext80::Ext80 actual, ext80::Ext80 expected, bool exact) {
  if (actual == expected) return true;
  if (exact) return false;
  const ext80::Converted<std::uint64_t> narrowed = ext80::to_double(expected, ext80::default_fp_environment);
  return actual == ext80::from_double(narrowed.value);
}

class Run {
 public:
  Run(const StepScript& script, const RunSettings& settings, const PinNames& pins, Trace& trace)
      : settings_(settings), pins_(pins), trace_(trace) {
    // The vectors start as zero bytes, which is 0.0 in the 80-bit format: every pin is low and the
    // bank is 0 until something sets them. The previous levels are low too, so the first step
    // shows no falling edge.
    for (const std::string& name : script.instances) {
      instances_.push_back({name, std::vector<unsigned char>(pins.inputs.size() * ext80::bytes),
                            std::vector<unsigned char>(pins.outputs.size() * ext80::bytes),
                            std::vector<unsigned char>(instance_elements * ext80::bytes)});
    }
  }

  // False when the run is to end here.
  bool command(const Plugin& plugin, const ScriptCommand& c) {
    // Only a step can end the run; an unmet expectation is counted and the script goes on.
    if (const auto* step = std::get_if<Step>(&c)) return run_step(plugin, *step);
    check(std::get<Expectation>(c));
    return true;
  }

  void start() {
    std::vector<TraceRow> initial;
    for (const Instance& in : instances_) initial.push_back(row_of(in, {}, {}));
    trace_.start(initial);
  }

  RunResult result() const { return result_; }

 private:
  // Copies the values, so a trace may keep the row after the vectors change. The bank in use
  // follows the run's rounding: 2.5 is bank 2 under nearest and bank 3 under up.
  TraceRow row_of(const Instance& in, std::vector<std::string> edges, std::string failure) const {
    const ext80::Ext80 bank = in.get(in.instance, bank_number);
    return {step_number_,
            in.name,
            bank,
            ext80::to_int64(bank, settings_.fpu).value,
            in.all(in.input),
            in.all(in.output),
            std::move(edges),
            std::move(failure)};
  }

  bool run_step(const Plugin& plugin, const Step& step) {
    ++step_number_;
    // All pins are set before any instance is calculated. They are set in the script's order, so
    // the last of two values for one pin wins.
    for (const PinValue& p : step.inputs) {
      Instance& in = instances_[p.instance];
      if (p.pin == bank_pin) {
        in.set(in.instance, bank_number, p.value);
        check_bank(step.line, p.value);
      } else {
        in.set(in.input, index_of(pins_.inputs, p.pin), p.value);
      }
    }
    for (Instance& in : instances_) {
      // Taken before the call, because the previous levels lie in the instance vector, which the
      // plug-in may change.
      std::vector<std::string> edges = falling_edges(in);
      std::string failure =
          plugin.calculate(in.input.data(), in.output.data(), in.instance.data(), x87_control_word(settings_.fpu));
      // Noted now, since the text is moved into the row. The row is traced before the run stops,
      // so the failure is shown; the instances after it are then not calculated.
      const bool failed = !failure.empty();
      trace_.row(row_of(in, std::move(edges), std::move(failure)));
      if (failed) {
        ++result_.failed_steps;
        if (settings_.stop_at_failure) return false;
      }
    }
    return true;
  }

  // A bank number that no 64-bit integer holds is one the plug-in turns
  // into the integer indefinite, or traps on: not the bank the user meant.
  void check_bank(int line, ext80::Ext80 bank) {
    // Only the invalid exception matters here, not a rounded fraction: 7.9 passes, while 1e19 lies
    // beyond 9223372036854775807 and is noted. The step runs in either case.
    const ext80::Converted<std::int64_t> used = ext80::to_int64(bank, settings_.fpu);
    if ((used.raised & ext80::fp_invalid) == 0) return;
    std::string what = settings_.script_name + ":" + std::to_string(line) + ": bank " + readable_literal(bank) +
                       " is outside the 64-bit integer range: ";
    if ((settings_.fpu.unmasked & ext80::fp_invalid) != 0) {
      what += "the plug-in's conversion traps (invalid is unmasked)";
    } else {
      what += "the plug-in uses bank " + std::to_string(used.value) + " (" + store::bank_file_name(used.value) + ")";
    }
    trace_.note(what);
  }

  std::vector<std::string> falling_edges(const Instance& in) const {
    std::vector<std::string> edges;
    for (const Strobe& s : strobes) {
      // A plug-in need not declare a strobe; its index is then the size of the list and it is
      // skipped. A previous 5.0 with 2.5 now is a fall, because high means strictly above 2.5.
      const std::size_t i = index_of(pins_.inputs, std::string(s.pin));
      if (i < pins_.inputs.size() && strobe_high(in.get(in.instance, previous_level(s.pin))) &&
          !strobe_high(in.get(in.input, i))) {
        edges.emplace_back(s.pin);
      }
    }
    return edges;
  }

  void check(const Expectation& e) {
    for (std::size_t k = 0; k < e.outputs.size(); ++k) {
      const PinValue& p = e.outputs[k];
      const Instance& in = instances_[p.instance];
      const ext80::Ext80 actual = in.get(in.output, index_of(pins_.outputs, p.pin));
      if (output_matches(actual, p.value, e.exact[k])) continue;
      // Counted per output, so one expect line with three wrong values adds 3.
      ++result_.unmet_expectations;
      trace_.note(settings_.script_name + ":" + std::to_string(e.line) + ": expected " + in.name + "." + p.pin + " = " +
                  exact_literal(p.value) + ", got " + exact_literal(actual));
    }
  }

  const RunSettings& settings_;
  const PinNames& pins_;
  Trace& trace_;
  std::vector<Instance> instances_;
  int step_number_ = 0;
  RunResult result_;
};

}  // namespace

RunResult run_script(const Plugin& plugin, const StepScript& script, const RunSettings& settings, const PinNames& pins,
                     Trace& trace) {
  Run run(script, settings, pins, trace);
  plugin.sim_start();
  struct SimStop {
    const Plugin& plugin;
    // Runs on every way out of run_script once sim_start has returned, be it the end of the
    // script, a stop at a failed step or an exception.
    ~SimStop() { plugin.sim_stop(); }
  } stop_at_end{plugin};
  run.start();
  for (const ScriptCommand& c : script.commands) {
    if (!run.command(plugin, c)) break;
  }
  return run.result();
}

}  // namespace keepvault::tools
