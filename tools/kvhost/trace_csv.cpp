/*
 * Writes a run as CSV to a caller's stream: one header line, then one line per row. The
 * constructor fixes the column order (step, instance, bank, inputs, edge, outputs, failure), and
 * row() has to write its fields in that same order. Notes go to a separate stream, so that the CSV
 * holds nothing but the table.
 */
#include <ostream>

#include "csv.h"
#include "trace.h"

namespace keepvault::tools {

namespace {

class CsvTrace final : public Trace {
 public:
  CsvTrace(std::ostream& out, std::string target, std::ostream& notes, const PinNames& pins)
      : out_(out), target_(std::move(target)), notes_(notes) {
    out_ << "step,instance,bank";
    for (const std::string& name : pins.inputs) out_ << ',' << csv_field(name);
    out_ << ",edge";
    for (const std::string& name : pins.outputs) out_ << ',' << csv_field(name);
    out_ << ",failure\n";
  }

  void start(const std::vector<TraceRow>&) override { flush_or_throw(out_, target_); }

  // Each row leaves at once, so that a tool reading along sees the run's progress.
  void row(const TraceRow& row) override {
    out_ << row.step << ',' << csv_field(row.instance) << ',' << exact_literal(row.bank);
    for (ext80::Ext80 v : row.inputs) out_ << ',' << exact_literal(v);
    out_ << ',';
    // The edges of a row share one field, parted by blanks; without an edge the field is empty.
    for (std::size_t i = 0; i < row.edges.size(); ++i) out_ << (i > 0 ? " " : "") << row.edges[i];
    for (ext80::Ext80 v : row.outputs) out_ << ',' << exact_literal(v);
    out_ << ',' << csv_field(row.failure) << '\n';
    flush_or_throw(out_, target_);
  }

  void note(const std::string& text) override { notes_ << text << '\n'; }
  void finish() override { flush_or_throw(out_, target_); }

 private:
  // Both streams are held by reference and must outlive the trace.
  std::ostream& out_;
  const std::string target_;
  std::ostream& notes_;
};

}  // namespace

std::unique_ptr<Trace> csv_trace(std::ostream& out, std::string target, std::ostream& notes, const PinNames& pins) {
  return std::make_unique<CsvTrace>(out, std::move(target), notes, pins);
}

}  // namespace keepvault::tools
