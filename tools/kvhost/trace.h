#pragma once
// The per-step trace of a run: an aligned table for people, CSV for tools, a
// value change dump for waveform viewers, an SVG timing diagram for browsers.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ext80/ext80.h"
#include "step_script.h"
#include "value_literal.h"

namespace keepvault::tools {

// The pin names the plug-in declares, in its order.
struct PinNames {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
};

// The strobes, inputs of these names, in the order a step handles them: a
// strobe falls when it is not high while it was at the previous step, and the
// plug-in then loads or saves.
struct Strobe {
  std::string_view pin;
  std::string_view action;
};
inline constexpr std::array<Strobe, 2> strobes{{{"/RD", "load"}, {"/WR", "save"}}};

bool is_strobe(std::string_view pin);

// Strictly above 2.5, as the plug-in tells high from low; the host asks the
// processor, which finds NaNs and unsupported encodings unordered, so low.
inline bool strobe_high(ext80::Ext80 v) { return to_long_double(v) > 2.5L; }

// One instance after one step, or (step 0) before the first.
struct TraceRow {
  int step;
  std::string instance;
  ext80::Ext80 bank;
  std::int64_t bank_in_use;           // the bank the plug-in takes it for, rounded in the run's mode
  std::vector<ext80::Ext80> inputs;   // every input pin, in the plug-in's order
  std::vector<ext80::Ext80> outputs;  // every output pin
  std::vector<std::string> edges;     // the strobes that fell, in the order handled
  std::string failure;                // empty when the step completed
};

// Every pin of an instance as the dump and the diagram list them: the inputs,
// the outputs, then the bank (bank_pin).
std::vector<std::string> all_pin_names(const PinNames& pins);
std::vector<ext80::Ext80> all_pin_values(const TraceRow& row);

// Output that could not be written: the message names its target and the
// system's reason.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws OutputError naming target when out has lost anything written to it;
// the failed write left its reason in errno.
void check_written(const std::ostream& out, const std::string& target);

// Flushes out, then check_written.
void flush_or_throw(std::ostream& out, const std::string& target);

class Trace {
 public:
  virtual ~Trace() = default;
  // Every instance's pins before the first step (step 0), in the order declared.
  virtual void start(const std::vector<TraceRow>& initial) = 0;
  virtual void row(const TraceRow& row) = 0;
  // A line of its own: a failed expectation, the run's end.
  virtual void note(const std::string& text) = 0;
  // The run's end: writes what is held. Each of these may throw OutputError.
  virtual void finish() = 0;
};

// Each of traces, in order; finish finishes all, then throws the first
// OutputError.
std::unique_ptr<Trace> trace_set(std::vector<std::unique_ptr<Trace>> traces);

// A row per instance and step, written and flushed as it comes: the step, the
// instance, the bank, the strobes (every input with show_inputs), the edges
// and the outputs, values as readable_literal gives them. Each column is as
// wide as its name and the widest value the script can bring onto it; a wider
// one (loaded from a bank an earlier run saved) widens it from that row on,
// under the header again.
std::unique_ptr<Trace> table_trace(std::ostream& out, std::string target, const PinNames& pins, bool show_inputs,
                                   const StepScript& script);

// A header, then one line per row: every input and output, values as
// exact_literal gives them (they read back to the same 10 bytes), the failure
// quoted. Notes go to `notes`, so that `out` stays CSV.
std::unique_ptr<Trace> csv_trace(std::ostream& out, std::string target, std::ostream& notes, const PinNames& pins);

// An IEEE 1364 value change dump in the file at path (see trace_vcd.cpp).
std::unique_ptr<Trace> vcd_trace(const std::string& path, const PinNames& pins);

// A timing diagram in the file at path, written at the end (see trace_svg.cpp).
std::unique_ptr<Trace> svg_trace(const std::string& path, std::string title, const PinNames& pins);

}  // namespace keepvault::tools
