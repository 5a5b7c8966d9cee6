#include "simulation.h"

#include <algorithm>

#include "ext80/from_double.h"
#include "ext80/to_double.h"
#include "value_literal.h"

namespace keepvault::tools {

namespace {

// The instance elements a host knows of: the strobes' previous values and
// the bank number.
constexpr std::size_t instance_elements = 101;
constexpr std::size_t previous_write_level = 50;
constexpr std::size_t previous_read_level = 51;
constexpr std::size_t bank_number = 100;

// The three vectors of one instance, each exactly as long as the plug-in
// asks for, so that a sanitizer sees any access beyond them.
struct Instance {
  std::string name;
  std::vector<unsigned char> input, output, instance;

  ext80 get(const std::vector<unsigned char>& v, std::size_t i) const { return load_ext80(ext80_element(v.data(), i)); }
  void set(std::vector<unsigned char>& v, std::size_t i, ext80 x) { store_ext80(ext80_element(v.data(), i), x); }
  std::vector<ext80> all(const std::vector<unsigned char>& v) const {
    std::vector<ext80> values;
    for (std::size_t i = 0; i < v.size() / ext80_bytes; ++i) values.push_back(get(v, i));
    return values;
  }
};

std::size_t index_of(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// Strictly above 2.5, as the plug-in tells high from low; the host asks the
// processor, which finds NaNs and unsupported encodings unordered, so low.
bool high(ext80 v) { return to_long_double(v) > 2.5L; }

bool output_matches(ext80 actual, ext80 expected, bool exact) {
  if (actual == expected) return true;
  if (exact) return false;
  const Converted<std::uint64_t> narrowed = ext80_to_double(expected, default_fp_environment);
  return actual == ext80_from_double(narrowed.value);
}

class Run {
 public:
  Run(const Plugin& plugin, const StepScript& script, const RunSettings& settings,
      const std::vector<std::string>& inputs, const std::vector<std::string>& outputs, Trace& trace,
      VcdWriter* vcd)
      : plugin_(plugin), settings_(settings), inputs_(inputs), outputs_(outputs), trace_(trace), vcd_(vcd) {
    for (const std::string& name : script.instances) {
      instances_.push_back({name, std::vector<unsigned char>(inputs.size() * ext80_bytes),
                            std::vector<unsigned char>(outputs.size() * ext80_bytes),
                            std::vector<unsigned char>(instance_elements * ext80_bytes)});
    }
  }

  // False when the run is to end here.
  bool command(const ScriptCommand& c) {
    if (const auto* step = std::get_if<Step>(&c)) return run_step(*step);
    check(std::get<Expectation>(c));
    return true;
  }

  void sample() {
    if (vcd_ == nullptr) return;
    std::vector<PinSnapshot> snapshot;
    for (const Instance& in : instances_) {
      PinSnapshot s{in.all(in.input)};
      const std::vector<ext80> outputs = in.all(in.output);
      s.values.insert(s.values.end(), outputs.begin(), outputs.end());
      s.values.push_back(in.get(in.instance, bank_number));
      snapshot.push_back(std::move(s));
    }
    vcd_->sample(static_cast<std::uint64_t>(step_number_), snapshot);
  }

  RunResult result() const { return result_; }

 private:
  bool run_step(const Step& step) {
    ++step_number_;
    for (const PinValue& p : step.inputs) {
      Instance& in = instances_[p.instance];
      if (p.pin == bank_pin) {
        in.set(in.instance, bank_number, p.value);
      } else {
        in.set(in.input, index_of(inputs_, p.pin), p.value);
      }
    }
    bool go_on = true;
    for (Instance& in : instances_) {
      const std::string edges = falling_edges(in);
      const CallFailure failure = plugin_.calculate(in.input.data(), in.output.data(), in.instance.data(),
                                                    settings_.control_word);
      trace_.row({step_number_, in.name, in.get(in.instance, bank_number), in.all(in.input), in.all(in.output),
                  edges, failure.description});
      if (failure.failed) {
        ++result_.failed_steps;
        if (settings_.stop_at_failure) go_on = false;
      }
      if (!go_on) break;
    }
    sample();
    return go_on;
  }

  std::string falling_edges(const Instance& in) const {
    std::string edges;
    const auto fell = [&](const char* pin, std::size_t previous) {
      const std::size_t i = index_of(inputs_, pin);
      if (i < inputs_.size() && high(in.get(in.instance, previous)) && !high(in.get(in.input, i))) {
        edges += edges.empty() ? pin : std::string(" ") + pin;
      }
    };
    fell("/RD", previous_read_level);
    fell("/WR", previous_write_level);
    return edges;
  }

  void check(const Expectation& e) {
    for (std::size_t k = 0; k < e.outputs.size(); ++k) {
      const PinValue& p = e.outputs[k];
      const Instance& in = instances_[p.instance];
      const ext80 actual = in.get(in.output, index_of(outputs_, p.pin));
      if (output_matches(actual, p.value, e.exact[k])) continue;
      ++result_.unmet_expectations;
      trace_.note("line " + std::to_string(e.line) + ": expected " + in.name + "." + p.pin + " = " +
                  exact_literal(p.value) + ", got " + exact_literal(actual));
    }
  }

  const Plugin& plugin_;
  const RunSettings& settings_;
  const std::vector<std::string>& inputs_;
  const std::vector<std::string>& outputs_;
  Trace& trace_;
  VcdWriter* vcd_;
  std::vector<Instance> instances_;
  int step_number_ = 0;
  RunResult result_;
};

}  // namespace

RunResult run_script(const Plugin& plugin, const StepScript& script, const RunSettings& settings,
                     const std::vector<std::string>& input_names,
                     const std::vector<std::string>& output_names, Trace& trace, VcdWriter* vcd) {
  Run run(plugin, script, settings, input_names, output_names, trace, vcd);
  plugin.sim_start();
  run.sample();
  for (const ScriptCommand& c : script.commands) {
    if (!run.command(c)) break;
  }
  plugin.sim_stop();
  return run.result();
}

}  // namespace keepvault::tools
