#pragma once
// The per-step trace of a run: an aligned table for people, CSV for tools.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "ext80/ext80.h"

namespace keepvault::tools {

// One instance after one step.
struct TraceRow {
  int step;
  std::string instance;
  ext80 bank;
  std::vector<ext80> inputs;   // every input pin, in the plug-in's order
  std::vector<ext80> outputs;  // every output pin
  std::string edges;           // the strobes that fell, as the host sees them
  std::string failure;         // empty when the step completed
};

class Trace {
 public:
  virtual ~Trace() = default;
  virtual void row(const TraceRow& row) = 0;
  // A line of its own: a failed expectation, the run's end.
  virtual void note(const std::string& text) = 0;
  virtual void finish() = 0;
};

// Rows are held until finish, which prints them with aligned columns: the
// strobes, the edges and the outputs; values as readable_literal gives them.
std::unique_ptr<Trace> table_trace(std::ostream& out, std::vector<std::string> input_names,
                                   std::vector<std::string> output_names);

// A header, then one line per row: every input and output, values as
// exact_literal gives them (they read back to the same 10 bytes), the failure
// quoted. Notes go to `notes`, so that `out` stays CSV.
std::unique_ptr<Trace> csv_trace(std::ostream& out, std::ostream& notes,
                                 std::vector<std::string> input_names,
                                 std::vector<std::string> output_names);

}  // namespace keepvault::tools
