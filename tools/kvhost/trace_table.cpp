#include <algorithm>
#include <ostream>
#include <variant>

#include "trace.h"
#include "value_literal.h"

namespace keepvault::tools {

namespace {

// Held until the widths are known: a table row, or a note between rows.
using TableLine = std::variant<std::vector<std::string>, std::string>;

class TableTrace final : public Trace {
 public:
  TableTrace(std::ostream& out, std::vector<std::string> inputs, std::vector<std::string> outputs)
      : out_(out), inputs_(std::move(inputs)) {
    std::vector<std::string> header = {"step", "instance", "bank"};
    for (const std::string& strobe : strobe_names()) header.push_back(strobe);
    header.push_back("edge");
    header.insert(header.end(), outputs.begin(), outputs.end());
    lines_.emplace_back(std::move(header));
  }

  void row(const TraceRow& row) override {
    std::vector<std::string> cells = {std::to_string(row.step), row.instance, readable_literal(row.bank)};
    for (std::size_t i = strobe_begin(); i < row.inputs.size(); ++i) cells.push_back(readable_literal(row.inputs[i]));
    cells.push_back(row.edges.empty() ? "-" : row.edges);
    for (ext80 v : row.outputs) cells.push_back(readable_literal(v));
    lines_.emplace_back(std::move(cells));
    if (!row.failure.empty()) {
      lines_.emplace_back("  step " + std::to_string(row.step) + " " + row.instance + " failed: " + row.failure);
    }
  }

  void note(const std::string& text) override { lines_.emplace_back(text); }

  void finish() override {
    std::vector<std::size_t> widths;
    for (const TableLine& line : lines_) {
      if (const auto* cells = std::get_if<std::vector<std::string>>(&line)) {
        widths.resize(std::max(widths.size(), cells->size()));
        for (std::size_t i = 0; i < cells->size(); ++i) widths[i] = std::max(widths[i], (*cells)[i].size());
      }
    }
    for (const TableLine& line : lines_) {
      if (const auto* text = std::get_if<std::string>(&line)) {
        out_ << *text << '\n';
        continue;
      }
      const auto& cells = std::get<std::vector<std::string>>(line);
      std::string text;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) text += "  ";
        text += cells[i];
        text.append(widths[i] - cells[i].size(), ' ');
      }
      text.erase(text.find_last_not_of(' ') + 1);
      out_ << text << '\n';
    }
    lines_.clear();
  }

 private:
  // The table shows the strobes, the inputs after the data pins; the data
  // inputs are in the script, and in the CSV.
  std::size_t strobe_begin() const { return inputs_.size() >= 2 ? inputs_.size() - 2 : 0; }
  std::vector<std::string> strobe_names() const {
    return {inputs_.begin() + static_cast<std::ptrdiff_t>(strobe_begin()), inputs_.end()};
  }

  std::ostream& out_;
  std::vector<std::string> inputs_;
  std::vector<TableLine> lines_;
};

}  // namespace

std::unique_ptr<Trace> table_trace(std::ostream& out, std::vector<std::string> input_names,
                                   std::vector<std::string> output_names) {
  return std::make_unique<TableTrace>(out, std::move(input_names), std::move(output_names));
}

}  // namespace keepvault::tools
