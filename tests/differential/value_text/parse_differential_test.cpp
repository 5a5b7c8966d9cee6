// ParseValue against glibc's strtold on generated texts of every kind, under
// both marks and with each of the separators read. Run with --cases=N for
// the number of texts of each kind; the long mantissas (up to 2040 digits)
// and the extreme exponents take a share of N.
//
// Each kind also states what the fast step does with it: the texts of at
// most 40 digits within the normal range are all its own, the halfway
// points go on to the exact path, so that both stay covered.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/differential/value_text/text_generators.h"
#include "tests/support/case_count.h"
#include "tests/support/hex_text.h"
#include "tests/support/mismatches.h"
#include "tests/support/parse_reference.h"
#include "value_text/parse_value_fast.h"
#include "value_text/value_text.h"

namespace keepvault::differential {
namespace {

using test::case_count;
using test::ext80_hex;

enum class FastStep {
  decides_all,  // every text with a finite nonzero value
  defers_many,  // at least one in ten to the exact path
  either,
};

struct TextKind {
  const char* name;
  std::string (TextGenerator::*generate)(char separator);
  long percent;  // cases of this kind, in percent of case_count
  FastStep fast_step;
  std::uint64_t seed;
};

// Whether the fast step leaves the text to the exact path. Only for texts
// with a finite nonzero value, which lies within its range.
bool deferred_by_fast_step(const std::string& text, char mark) {
  return !value_text::fast_truncated_ext80(value_text::scan_value_text(text, mark)).has_value();
}

void compare_with_strtold(const TextKind& kind) {
  TextGenerator generator(kind.seed);
  test::Mismatches mismatches;
  long valued = 0;
  long deferred = 0;
  const long cases = case_count * kind.percent / 100;
  for (long i = 0; i < cases; ++i) {
    const char mark = i % 2 == 0 ? '.' : ',';
    const char separator = i % 3 == 0 ? (mark == '.' ? ',' : '.') : mark;
    const std::string text = (generator.*kind.generate)(separator);
    const std::optional<ext80::Ext80> expected = test::reference_parse(text);
    const std::optional<ext80::Ext80> actual = value_text::ParseValue(text, mark);
    if (expected && expected->significand != 0 && expected->biased_exponent() != 0x7FFF) {
      ++valued;
      if (deferred_by_fast_step(text, mark)) ++deferred;
    }
    if (actual != expected) {
      mismatches.add("\"" + text.substr(0, 200) + (text.size() > 200 ? "..." : "") + "\" (" +
                     std::to_string(text.size()) + " chars, mark '" + mark + "'): ParseValue gives " +
                     ext80_hex(actual) + ", strtold " + ext80_hex(expected));
    }
  }
  EXPECT_EQ(mismatches.count(), 0) << kind.name << ": " << mismatches.count() << " of " << cases << mismatches.report();
  switch (kind.fast_step) {
    case FastStep::decides_all:
      EXPECT_EQ(deferred, 0) << kind.name << ": the fast step deferred " << deferred << " of " << valued;
      break;
    case FastStep::defers_many:
      EXPECT_GE(deferred * 10, valued) << kind.name << ": the fast step deferred only " << deferred << " of " << valued;
      break;
    case FastStep::either:
      break;
  }
}

class ParseDifferential : public testing::TestWithParam<TextKind> {};

std::string kind_name(const testing::TestParamInfo<TextKind>& kind) {
  std::string name;
  for (const char c : std::string(kind.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

TEST_P(ParseDifferential, MatchesStrtold) { compare_with_strtold(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Kinds, ParseDifferential,
    testing::Values(TextKind{"short", &TextGenerator::short_text, 100, FastStep::decides_all, 0x5407'7E47},
                    TextKind{"written by FormatValue", &TextGenerator::written_by_format_value, 100,
                             FastStep::decides_all, 0xF0A7'7E47},
                    TextKind{"17 digits", &TextGenerator::seventeen_digits, 100, FastStep::decides_all, 0x1717'7E47},
                    TextKind{"40 digits", &TextGenerator::forty_digits, 100, FastStep::decides_all, 0x4040'7E47},
                    TextKind{"far exponents", &TextGenerator::far_exponent, 100, FastStep::either, 0xFA7E'7E47},
                    TextKind{"short halfway", &TextGenerator::short_halfway, 100, FastStep::decides_all, 0x5A1F'7E47},
                    TextKind{"halfway", &TextGenerator::near_halfway, 30, FastStep::defers_many, 0x4A1F'3A75},
                    TextKind{"long", &TextGenerator::long_mantissa, 5, FastStep::either, 0x10A6'3A47},
                    TextKind{"extreme", &TextGenerator::extreme_exponent, 5, FastStep::either, 0xE478'E3E5}),
    kind_name);

}  // namespace
}  // namespace keepvault::differential
