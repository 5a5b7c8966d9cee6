/*
 * Turns rows of pin values into a value change dump. The constructor writes the whole header and
 * hands out one code per instance and pin; sample then walks its rows in that same order, so a
 * running index finds each code. The last values are kept so that unchanged ones can be left out.
 */
#include "vcd_writer.h"

#include <cctype>
#include <ostream>

#include "value_literal.h"

namespace keepvault::tools {

namespace {

// Identifier codes from the printable characters '!' to '~', as in any VCD.
std::string identifier_code(std::size_t n) {
  std::string code;
  // The body runs before the test so that 0 still gives a character: 0 becomes "!", and 94 becomes
  // '!' followed by '"', the low digit first.
  do {
    code += static_cast<char>('!' + n % 94);
    n /= 94;
  } while (n != 0);
  return code;
}

// A reference name with a character outside letters, digits and '_' is
// written escaped: a backslash before it, a blank after.
std::string reference(const std::string& name) {
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return "\\" + name + " ";
  }
  return name;
}

}  // namespace

std::string vcd_real(ext80 v) {
  return number_text(v).value_or("nan");
}

VcdWriter::VcdWriter(std::ostream& out, const std::vector<std::string>& instances,
                     const std::vector<std::string>& pin_names)
    : out_(out) {
  out_ << "$version kvhost $end\n$timescale 1 s $end\n";
  for (const std::string& instance : instances) {
    out_ << "$scope module " << reference(instance) << " $end\n";
    for (const std::string& pin : pin_names) {
      codes_.push_back(identifier_code(codes_.size()));
      out_ << "$var real 64 " << codes_.back() << ' ' << reference(pin) << " $end\n";
    }
    out_ << "$upscope $end\n";
  }
  out_ << "$enddefinitions $end\n";
}

void VcdWriter::sample(std::uint64_t time, const std::vector<PinSnapshot>& instances) {
  const bool first = previous_.empty();
  out_ << '#' << time << '\n';
  if (first) out_ << "$dumpvars\n";
  // Runs on across instances: with three pins each, pin 1 of instance 1 has code 4, so the rows
  // must have the constructor's shape.
  std::size_t code = 0;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const std::vector<ext80>& values = instances[i].values;
    for (std::size_t p = 0; p < values.size(); ++p, ++code) {
      if (first || previous_[i][p] != values[p]) out_ << 'r' << vcd_real(values[p]) << ' ' << codes_[code] << '\n';
    }
  }
  if (first) out_ << "$end\n";
  previous_.clear();
  for (const PinSnapshot& s : instances) previous_.push_back(s.values);
}

}  // namespace keepvault::tools
