// Prints value_text_cases.inc: FormatValue and ParseValue cases whose
// expected results come from glibc (the exact "%.17e" and strtold), for the
// Win32 build to replay under Wine.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "format_reference.h"
#include "parse_reference.h"
#include "text_generators.h"

namespace {

using keepvault::differential::TextGenerator;

std::string c_literal(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void print_format_case(double value, char mark) {
  std::printf("    {0x%016llXull, '%c', %s},\n", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)),
              mark, c_literal(keepvault::differential::reference_value_text(value, mark)).c_str());
}

void print_parse_case(const std::string& text, char mark) {
  const auto value = keepvault::differential::reference_parse(text);
  std::printf("    {%s, '%c', %s, 0x%04X, 0x%016llXull},\n", c_literal(text).c_str(), mark,
              value ? "true" : "false", value ? value->sign_exponent : 0u,
              static_cast<unsigned long long>(value ? value->significand : 0));
}

}  // namespace

int main() {
  std::mt19937_64 rng(0xCA5E'5EED);
  TextGenerator generator(0xCA5E'7E47);
  std::printf("// Made by value_text_case_generator with glibc; do not edit.\n");
  std::printf("inline constexpr FormatCase format_cases[] = {\n");
  for (int i = 0; i < 2000; ++i) print_format_case(std::bit_cast<double>(rng()), i % 2 == 0 ? '.' : ',');
  for (int i = 0; i < 1000; ++i) {
    print_format_case(std::strtod(generator.decimal_near_shortening_boundary().c_str(), nullptr),
                      i % 2 == 0 ? '.' : ',');
  }
  std::printf("};\n\ninline constexpr ParseCase parse_cases[] = {\n");
  for (int i = 0; i < 3000; ++i) {
    const char mark = i % 2 == 0 ? '.' : ',';
    const char separator = i % 3 == 0 ? (mark == '.' ? ',' : '.') : mark;
    std::string text;
    if (i % 100 == 0) {
      text = generator.long_mantissa(separator);
    } else if (i % 10 < 6) {
      text = generator.short_text(separator);
    } else if (i % 10 < 8) {
      text = generator.extreme_exponent(separator);
    } else {
      text = generator.near_halfway(separator);
    }
    print_parse_case(text, mark);
  }
  std::printf("};\n");
  return 0;
}
