// Prints value_text_cases.inc: FormatValue and ParseValue cases whose
// expected results come from glibc (the exact "%.17e" and strtold), for the
// Win32 build to replay under Wine.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>

#include "tests/differential/value_text/format_reference.h"
#include "tests/differential/value_text/text_generators.h"
#include "tests/differential/value_text/value_generators.h"
#include "tests/support/parse_reference.h"

namespace {

using keepvault::differential::TextGenerator;
using keepvault::differential::ValueGenerator;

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
  const auto value = keepvault::test::reference_parse(text);
  std::printf("    {%s, '%c', %s, 0x%04X, 0x%016llXull},\n", c_literal(text).c_str(), mark, value ? "true" : "false",
              value ? value->sign_exponent : 0u, static_cast<unsigned long long>(value ? value->significand : 0));
}

}  // namespace

int main() {
  std::mt19937_64 rng(0xCA5E'5EED);
  ValueGenerator values(0xCA5E'0A1E);
  TextGenerator generator(0xCA5E'7E47);
  std::printf("// Made by value_text_case_generator with glibc; do not edit.\n");
  std::printf("inline constexpr FormatCase format_cases[] = {\n");
  for (int i = 0; i < 2000; ++i) print_format_case(std::bit_cast<double>(rng()), i % 2 == 0 ? '.' : ',');
  constexpr double (ValueGenerator::*value_kinds[])() = {
      &ValueGenerator::small_integer, &ValueGenerator::short_decimal, &ValueGenerator::fifteen_digits,
      &ValueGenerator::near_eighteen_digit_halfway, &ValueGenerator::near_shortening_boundary};
  for (std::size_t i = 0; i < 3000; ++i) {
    print_format_case((values.*value_kinds[i % std::size(value_kinds)])(), i % 2 == 0 ? '.' : ',');
  }
  std::printf("};\n\ninline constexpr ParseCase parse_cases[] = {\n");
  constexpr std::string (TextGenerator::*text_kinds[])(char) = {
      &TextGenerator::short_text,       &TextGenerator::written_by_format_value,
      &TextGenerator::seventeen_digits, &TextGenerator::forty_digits,
      &TextGenerator::far_exponent,     &TextGenerator::short_halfway,
      &TextGenerator::near_halfway,     &TextGenerator::extreme_exponent,
      &TextGenerator::short_text,       &TextGenerator::near_halfway};
  for (std::size_t i = 0; i < 6000; ++i) {
    const char mark = i % 2 == 0 ? '.' : ',';
    const char separator = i % 3 == 0 ? (mark == '.' ? ',' : '.') : mark;
    const std::string text = i % 100 == 0 ? generator.long_mantissa(separator)
                                          : (generator.*text_kinds[i % std::size(text_kinds)])(separator);
    print_parse_case(text, mark);
  }
  std::printf("};\n");
  return 0;
}
