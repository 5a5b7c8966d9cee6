#include <ostream>

#include "csv.h"
#include "trace.h"
#include "value_literal.h"

namespace keepvault::tools {

namespace {

class CsvTrace final : public Trace {
 public:
  CsvTrace(std::ostream& out, std::ostream& notes, const std::vector<std::string>& inputs,
           const std::vector<std::string>& outputs)
      : out_(out), notes_(notes) {
    out_ << "step,instance,bank";
    for (const std::string& name : inputs) out_ << ',' << csv_field(name);
    out_ << ",edge";
    for (const std::string& name : outputs) out_ << ',' << csv_field(name);
    out_ << ",failure\n";
  }

  void row(const TraceRow& row) override {
    out_ << row.step << ',' << csv_field(row.instance) << ',' << exact_literal(row.bank);
    for (ext80 v : row.inputs) out_ << ',' << exact_literal(v);
    out_ << ',' << row.edges;
    for (ext80 v : row.outputs) out_ << ',' << exact_literal(v);
    out_ << ',' << csv_field(row.failure) << '\n';
  }

  void note(const std::string& text) override { notes_ << text << '\n'; }
  void finish() override { out_.flush(); }

 private:
  std::ostream& out_;
  std::ostream& notes_;
};

}  // namespace

std::unique_ptr<Trace> csv_trace(std::ostream& out, std::ostream& notes,
                                 std::vector<std::string> input_names,
                                 std::vector<std::string> output_names) {
  return std::make_unique<CsvTrace>(out, notes, input_names, output_names);
}

}  // namespace keepvault::tools
