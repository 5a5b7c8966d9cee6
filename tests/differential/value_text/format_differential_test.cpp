// FormatValue against the text built from glibc's exact "%.17e", kind by
// kind: small integers, short decimals, 15-digit values, random bit patterns
// (every class of double), doubles at or near a halfway point between two
// 18-digit decimals, and decimals near the shortening's rounding boundaries.
// The 18 digits are also checked alone, from the fast step and from the
// exact path that it leaves the ties and near-ties (which no double outside
// the products of exact powers comes near enough to reach), on every kind.
// Run with --cases=N for the number of each kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "tests/differential/value_text/format_reference.h"
#include "tests/differential/value_text/value_generators.h"
#include "tests/support/case_count.h"
#include "tests/support/hex_text.h"
#include "tests/support/mismatches.h"
#include "value_text/nearest_decimal.h"
#include "value_text/value_text.h"

namespace keepvault::differential {
namespace {

struct ValueKind {
  const char* name;
  double (ValueGenerator::*generate)();
  std::uint64_t seed;
};

const ValueKind value_kinds[] = {
    {"small integers", &ValueGenerator::small_integer, 0x5EED'0001},
    {"short decimals", &ValueGenerator::short_decimal, 0x5EED'0002},
    {"15-digit values", &ValueGenerator::fifteen_digits, 0x5EED'0003},
    {"random bit patterns", &ValueGenerator::random_bits, 0x5EED'F0F0},
    {"near an 18-digit halfway point", &ValueGenerator::near_eighteen_digit_halfway, 0x5EED'0005},
    {"near the shortening boundary", &ValueGenerator::near_shortening_boundary, 0xDEC1'7A15},
};

using test::case_count;
using test::Mismatches;

std::string bits_of(double value) { return "bits 0x" + test::hex(std::bit_cast<std::uint64_t>(value), 16); }

template <class Check>
void for_each_kind(Check check) {
  for (const ValueKind& kind : value_kinds) {
    ValueGenerator values(kind.seed);
    Mismatches mismatches;
    for (long i = 0; i < case_count; ++i) check((values.*kind.generate)(), mismatches);
    EXPECT_EQ(mismatches.count(), 0) << kind.name << ": of " << case_count << mismatches.report();
  }
}

TEST(FormatDifferential, TextsOfEveryKindUnderBothMarks) {
  for_each_kind([](double value, Mismatches& mismatches) {
    // The mark is the only character that differs: one reference for both.
    const std::string with_point = reference_value_text(value, '.');
    std::string with_comma = with_point;
    std::replace(with_comma.begin(), with_comma.end(), '.', ',');
    for (const char mark : {'.', ','}) {
      const std::string& expected = mark == '.' ? with_point : with_comma;
      const std::string actual(value_text::FormatValue(value, mark).view());
      if (actual != expected) {
        mismatches.add(bits_of(value) + ", mark '" + mark + "': FormatValue gives \"" + actual +
                       "\", the reference \"" + expected + "\"");
      }
    }
  });
}

std::string describe(value_text::Decimal18 d) { return std::to_string(d.digits) + " E" + std::to_string(d.exponent); }

TEST(FormatDifferential, EighteenDigitsOfTheFastStepAndOfTheExactPath) {
  for_each_kind([](double value, Mismatches& mismatches) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if ((biased == 0 && fraction == 0) || biased == 0x7FF) return;  // zero, infinity, NaN: no digits
    const std::uint64_t significand = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int binary_exponent = (biased == 0 ? 1 : biased) - 1075;

    const ReferenceDigits reference = reference_18_digits(value);
    const std::string expected = reference.digits + " E" + std::to_string(reference.exponent);
    const std::string fast = describe(value_text::nearest_18_digits(significand, binary_exponent));
    const int exponent = reference_decimal_exponent(value);
    const std::string exact = describe(value_text::rounded_18_digits(
        value_text::scale_to_18_digits_exactly(significand, binary_exponent, exponent), exponent));
    if (fast != expected) mismatches.add(bits_of(value) + ": nearest_18_digits gives " + fast + ", glibc " + expected);
    if (exact != expected) mismatches.add(bits_of(value) + ": the exact path gives " + exact + ", glibc " + expected);
  });
}

}  // namespace
}  // namespace keepvault::differential
