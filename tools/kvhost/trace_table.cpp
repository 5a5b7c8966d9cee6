/*
 * Prints a run as a text table with aligned columns, one line per row while the run goes on. As
 * lines leave before later values are known, the column widths are estimated up front from the
 * pins' names and the script's values. A row that still exceeds a width enlarges it and prints the
 * header again. Header, widths and cells are three lists in one column order, so a new column has
 * to enter all three at the same place.
 */
#include <algorithm>
#include <ostream>
#include <variant>

#include "ext80/from_double.h"
#include "ext80/to_double.h"
#include "ext80/to_int64.h"
#include "trace.h"

namespace keepvault::tools {

namespace {

// What a save stores of v and a load gives back: v narrowed to a double.
ext80::Ext80 as_loaded(ext80::Ext80 v) {
  return ext80::from_double(ext80::to_double(v, ext80::default_fp_environment).value);
}

std::string join(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

class TableTrace final : public Trace {
 public:
  TableTrace(std::ostream& out, std::string target, const PinNames& pins, bool show_inputs, const StepScript& script)
      : out_(out), target_(std::move(target)) {
    // Strobes are shown even without show_inputs, the other inputs only with it.
    for (std::size_t i = 0; i < pins.inputs.size(); ++i) {
      if (show_inputs || is_strobe(pins.inputs[i])) shown_inputs_.push_back(i);
    }
    header_ = {"step", "instance", "bank"};
    for (std::size_t i : shown_inputs_) header_.push_back(pins.inputs[i]);
    header_.push_back("edge");
    header_.insert(header_.end(), pins.outputs.begin(), pins.outputs.end());
    // Comes last, as it reads header_ and shown_inputs_.
    size_columns(pins, script);
  }

  void start(const std::vector<TraceRow>&) override { print(header_); }

  void row(const TraceRow& row) override {
    std::vector<std::string> cells = {std::to_string(row.step), row.instance, std::to_string(row.bank_in_use)};
    for (std::size_t i : shown_inputs_) cells.push_back(readable_literal(row.inputs[i]));
    cells.push_back(row.edges.empty() ? "-" : join(row.edges));
    for (ext80::Ext80 v : row.outputs) cells.push_back(readable_literal(v));
    bool widened = false;
    // Widths only grow: a cell of 9 characters in a column of 7 sets it to 9, and the header is
    // printed again so that it lines up with the rows from here on.
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (cells[i].size() > widths_[i]) {
        widths_[i] = cells[i].size();
        widened = true;
      }
    }
    if (widened) print(header_);
    print(cells);
    // A failure gets a line of its own below the row, so its length widens no column.
    if (!row.failure.empty()) {
      line("  step " + std::to_string(row.step) + " " + row.instance + " failed: " + row.failure);
    }
  }

  void note(const std::string& text) override { line(text); }
  void finish() override { flush_or_throw(out_, target_); }

 private:
  // The widths before the first row: each name, and every value the script
  // gives a pin; an output may show what a save of any input value loads.
  void size_columns(const PinNames& pins, const StepScript& script) {
    // Each list starts with a default value, so that a pin the script never sets still has a text
    // to measure.
    std::vector<std::vector<ext80::Ext80>> input_values(pins.inputs.size(), std::vector<ext80::Ext80>{ext80::Ext80{}});
    std::vector<ext80::Ext80> bank_values = {ext80::Ext80{}}, output_values = {ext80::Ext80{}};
    int steps = 0;
    for (const ScriptCommand& c : script.commands) {
      if (const auto* step = std::get_if<Step>(&c)) {
        ++steps;
        for (const PinValue& p : step->inputs) {
          if (p.pin == bank_pin) {
            bank_values.push_back(p.value);
            continue;
          }
          const auto pin = std::find(pins.inputs.begin(), pins.inputs.end(), p.pin);
          // The position found is the index: a step's pin must be the bank pin or one of the
          // plug-in's inputs.
          input_values[static_cast<std::size_t>(pin - pins.inputs.begin())].push_back(p.value);
          if (!is_strobe(p.pin)) output_values.push_back(as_loaded(p.value));
        }
      } else {
        for (const PinValue& p : std::get<Expectation>(c).outputs) output_values.push_back(p.value);
      }
    }
    const auto widest = [](std::size_t width, const std::vector<ext80::Ext80>& values) {
      for (ext80::Ext80 v : values) width = std::max(width, readable_literal(v).size());
      return width;
    };
    widths_.clear();
    widths_.push_back(std::max(header_[0].size(), std::to_string(steps).size()));
    std::size_t instance_width = header_[1].size();
    for (const std::string& name : script.instances) instance_width = std::max(instance_width, name.size());
    widths_.push_back(instance_width);
    std::size_t bank_width = header_[2].size();
    for (ext80::Ext80 v : bank_values) {
      // Measured as the integer that the bank column prints, not as the pin's literal.
      bank_width = std::max(bank_width, std::to_string(ext80::to_int64(v, ext80::default_fp_environment).value).size());
    }
    widths_.push_back(bank_width);
    for (std::size_t i : shown_inputs_) widths_.push_back(widest(pins.inputs[i].size(), input_values[i]));
    std::vector<std::string> all_edges;
    for (const Strobe& s : strobes) all_edges.emplace_back(s.pin);
    // widths_.size() is the index of the column about to be added, here the edges: with two inputs
    // shown, five widths are there and header_[5] is read. The room is for all strobes named in
    // one row.
    widths_.push_back(std::max(header_[widths_.size()].size(), join(all_edges).size()));
    for (const std::string& name : pins.outputs) widths_.push_back(widest(name.size(), output_values));
  }

  void print(const std::vector<std::string>& cells) {
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) text += "  ";
      text += cells[i];
      // The width must be at least the cell's size, as the unsigned difference would wrap:
      // size_columns() sees to it for the header, row() for its cells.
      text.append(widths_[i] - cells[i].size(), ' ');
    }
    text.erase(text.find_last_not_of(' ') + 1);
    line(text);
  }

  // Each line leaves at once, so that a long run shows its progress.
  void line(const std::string& text) {
    out_ << text << '\n';
    flush_or_throw(out_, target_);
  }

  std::ostream& out_;
  const std::string target_;
  std::vector<std::size_t> shown_inputs_;  // indices into the plug-in's inputs
  std::vector<std::string> header_;
  std::vector<std::size_t> widths_;
};

}  // namespace

std::unique_ptr<Trace> table_trace(std::ostream& out, std::string target, const PinNames& pins, bool show_inputs,
                                   const StepScript& script) {
  return std::make_unique<TableTrace>(out, std::move(target), pins, show_inputs, script);
}

}  // namespace keepvault::tools
