// The cases that glibc decided natively, replayed through this build's
// FormatValue and ParseValue: under Wine the code runs on MinGW's runtime.
#include <gtest/gtest.h>

#include <bit>
#include <iterator>
#include <optional>
#include <string>

#include "tests/differential/value_text/value_text_cases.h"
#include "tests/support/hex_text.h"
#include "tests/support/mismatches.h"
#include "value_text/value_text.h"

namespace keepvault::differential {
namespace {

#include "tests/differential/value_text/value_text_cases.inc"

// Runs FormatValue and ParseValue over the tables of the included .inc file and compares each
// result with the stored one. Doubles are stored as bit patterns, so negative zero and NaNs reach
// FormatValue without a decimal conversion in between. Differences are gathered in a Mismatches
// object and asserted once after the loop, so one run reports on the whole table.
TEST(ValueTextReplay, FormatValueGivesGlibcsText) {
  test::Mismatches mismatches;
  for (const FormatCase& c : format_cases) {
    const std::string actual(value_text::FormatValue(std::bit_cast<double>(c.double_bits), c.mark).view());
    if (actual != c.text) {
      mismatches.add("0x" + test::hex(c.double_bits, 16) + ": \"" + actual + "\", glibc \"" + c.text + "\"");
    }
  }
  EXPECT_EQ(mismatches.count(), 0) << "of " << std::size(format_cases) << mismatches.report();
}

TEST(ValueTextReplay, ParseValueGivesStrtoldsValue) {
  test::Mismatches mismatches;
  for (const ParseCase& c : parse_cases) {
    const std::optional<ext80::Ext80> actual = value_text::ParseValue(c.text, c.mark);
    // Ext80 takes the significand first, the reverse of the order in ParseCase. An overflow is
    // expected as an empty optional, so a value returned there counts as a mismatch too.
    const std::optional<ext80::Ext80> expected =
        c.has_value ? std::optional(ext80::Ext80{c.significand, c.sign_exponent}) : std::nullopt;
    if (actual != expected) {
      // The text is cut to 120 characters because long mantissas run to some 2000 digits.
      mismatches.add("\"" + std::string(c.text).substr(0, 120) + "\" mark '" + c.mark + "': ParseValue gives " +
                     test::ext80_hex(actual) + ", strtold " + test::ext80_hex(expected));
    }
  }
  EXPECT_EQ(mismatches.count(), 0) << "of " << std::size(parse_cases) << mismatches.report();
}

}  // namespace
}  // namespace keepvault::differential
