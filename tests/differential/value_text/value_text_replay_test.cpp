// The cases that glibc decided natively, replayed through this build's
// FormatValue and ParseValue: under Wine the code runs on MinGW's runtime.
#include <gtest/gtest.h>

#include <bit>
#include <iterator>
#include <optional>
#include <string>

#include "value_text/value_text.h"
#include "value_text_cases.h"

namespace keepvault::differential {
namespace {

#include "value_text_cases.inc"

TEST(ValueTextReplay, FormatValueGivesGlibcsText) {
  int mismatches = 0;
  for (const FormatCase& c : format_cases) {
    const std::string actual(FormatValue(std::bit_cast<double>(c.double_bits), c.mark).view());
    if (actual != c.text && ++mismatches <= 10) {
      ADD_FAILURE() << std::hex << "0x" << c.double_bits << ": \"" << actual << "\", glibc \"" << c.text << "\"";
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << std::size(format_cases);
}

TEST(ValueTextReplay, ParseValueGivesStrtoldsValue) {
  int mismatches = 0;
  for (const ParseCase& c : parse_cases) {
    const std::optional<ext80> actual = ParseValue(c.text, c.mark);
    const bool same = actual.has_value() == c.has_value &&
                      (!c.has_value || (actual->significand == c.significand && actual->sign_exponent == c.sign_exponent));
    if (!same && ++mismatches <= 10) {
      ADD_FAILURE() << "\"" << std::string(c.text).substr(0, 120) << "\" mark '" << c.mark << "'";
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << std::size(parse_cases);
}

}  // namespace
}  // namespace keepvault::differential
