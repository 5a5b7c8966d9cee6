// The value change dump (IEEE 1364 VCD) of every instance's pins, which a
// waveform viewer such as GTKWave draws, and a logic analyser's software such
// as sigrok reads:
// - one scope per instance, holding a real variable for each pin (inputs,
//   outputs, then "bank"), and a scope "logic" inside it with a 1-bit wire for
//   each strobe, 1 while the strobe is high (above 2.5), named with the
//   instance ("writer./WR"): sigrok reads only the wires, and drops the
//   scopes;
// - the timescale is 1 s, a stand-in: one step is one time unit. Time 0 holds
//   the pins before the first step, time k those after step k, and a last
//   time stamp ends the last step's unit; a value is written when its text
//   changes;
// - names are written as the plug-in gives them ("/WR"): a reference is any
//   word without blanks. A blank or control character, which no word can
//   hold, becomes '_';
// - a real value is a decimal number, the shortest that reads back to the
//   extended value. An infinity, which the format has no word for, is
//   written 1e4933, beyond the range of every binary format, so that a reader
//   reads an infinity; a value without a number (a NaN, an encoding the x87
//   does not support) is written 0. The CSV trace holds every value exactly.

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "trace.h"

namespace keepvault::tools {

namespace {

// Identifier codes from the printable characters '!' to '~', as in any VCD.
std::string identifier_code(std::size_t n) {
  std::string code;
  do {
    code += static_cast<char>('!' + n % 94);
    n /= 94;
  } while (n != 0);
  return code;
}

std::string reference(std::string name) {
  for (char& c : name) {
    if (c <= ' ' || c == '\x7F') c = '_';
  }
  return name;
}

std::string vcd_real(ext80::Ext80 v) {
  if (ext80::classify(v) == ext80::Ext80Class::infinity) return v.negative() ? "-1e4933" : "1e4933";
  return number_text(v).value_or("0");
}

class VcdTrace final : public Trace {
 public:
  VcdTrace(const std::string& path, const PinNames& pins)
      : path_(path), out_(path, std::ios::binary), names_(all_pin_names(pins)) {
    flush_or_throw(out_, path_);
    for (std::size_t i = 0; i < pins.inputs.size(); ++i) {
      if (is_strobe(pins.inputs[i])) logic_.push_back(i);
    }
  }

  void start(const std::vector<TraceRow>& initial) override {
    out_ << "$version kvhost $end\n$timescale 1 s $end\n"
         << "$comment one step is one time unit; " << comment << " $end\n";
    std::size_t code = 0;
    for (const TraceRow& r : initial) {
      instances_.push_back(r.instance);
      out_ << "$scope module " << reference(r.instance) << " $end\n";
      for (const std::string& name : names_) {
        out_ << "$var real 64 " << identifier_code(code++) << ' ' << reference(name) << " $end\n";
      }
      out_ << "$scope module logic $end\n";
      for (std::size_t i : logic_) {
        out_ << "$var wire 1 " << identifier_code(code++) << ' ' << reference(r.instance + "." + names_[i])
             << " $end\n";
      }
      out_ << "$upscope $end\n$upscope $end\n";
    }
    out_ << "$enddefinitions $end\n#0\n$dumpvars\n";
    for (const TraceRow& r : initial) write(r, true);
    out_ << "$end\n";
    flush_or_throw(out_, path_);
  }

  void row(const TraceRow& row) override {
    if (row.step != time_) {
      time_ = row.step;
      out_ << '#' << time_ << '\n';
    }
    write(row, false);
    check_written(out_, path_);
  }

  void note(const std::string&) override {}

  void finish() override {
    errno = 0;
    out_ << '#' << time_ + 1 << '\n';
    out_.close();
    check_written(out_, path_);
  }

 private:
  static constexpr const char* comment =
      "an infinity is written 1e4933, a value without a number (NaN) 0; logic: 1 while a strobe is above 2.5";

  // The values whose text differs from the last one written; all of them
  // the first time.
  void write(const TraceRow& r, bool all) {
    const std::size_t instance =
        static_cast<std::size_t>(std::find(instances_.begin(), instances_.end(), r.instance) - instances_.begin());
    std::vector<std::string> texts;
    for (ext80::Ext80 v : all_pin_values(r)) texts.push_back(vcd_real(v));
    for (std::size_t i : logic_) texts.push_back(strobe_high(r.inputs[i]) ? "1" : "0");
    if (written_.size() <= instance) written_.resize(instance + 1);
    std::vector<std::string>& written = written_[instance];
    const std::size_t first_code = instance * texts.size(), reals = names_.size();
    for (std::size_t p = 0; p < texts.size(); ++p) {
      if (!all && written[p] == texts[p]) continue;
      // A real's value and code are two words, a bit's one.
      out_ << (p < reals ? "r" + texts[p] + " " : texts[p]) << identifier_code(first_code + p) << '\n';
    }
    written = std::move(texts);
  }

  const std::string path_;
  std::ofstream out_;
  std::vector<std::string> names_;                 // per instance: inputs, outputs, bank
  std::vector<std::size_t> logic_;                 // the strobes' indices in names_
  std::vector<std::string> instances_;             // in the order declared
  std::vector<std::vector<std::string>> written_;  // per instance: the reals, then the logic
  int time_ = 0;
};

}  // namespace

std::unique_ptr<Trace> vcd_trace(const std::string& path, const PinNames& pins) {
  return std::make_unique<VcdTrace>(path, pins);
}

}  // namespace keepvault::tools
