// The value forms of scripts and of kvbank set, against bytes worked out with
// exact rational arithmetic (nearest ext80, ties to even), independently of
// any C library: under MinGW this checks its strtold too.

#include <gtest/gtest.h>

#include "value_literal.h"

namespace keepvault::tools {
namespace {

// One row of the table: a text and the encoding it must give. The raw form is 20 hex digits, four
// for sign and exponent, then 16 for the significand with its explicit integer bit. For 2.5, 4000
// is exponent 1 above the bias 3FFF and A000000000000000 is 1.25, so 1.25 * 2.
struct LiteralCase {
  const char* text;
  const char* raw;  // the expected 10 bytes in raw form
  const char* why;
};

class ParseLiteral : public testing::TestWithParam<LiteralCase> {};

// Compares the raw text, not the numbers: with ==, -0 would pass for 0 and a NaN would not even
// equal itself.
TEST_P(ParseLiteral, GivesTheNearestExtendedValue) {
  const auto value = parse_value_literal(GetParam().text);
  ASSERT_TRUE(value.has_value()) << GetParam().why;
  EXPECT_EQ(raw_literal(*value), GetParam().raw) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseLiteral,
    testing::Values(
        LiteralCase{"2.5", "raw:4000A000000000000000", "exact decimal"},
        LiteralCase{"-2.5", "raw:C000A000000000000000", "sign"},
        LiteralCase{"-0", "raw:80000000000000000000", "negative zero keeps its sign"},
        LiteralCase{"0.1", "raw:3FFBCCCCCCCCCCCCCCCD", "rounded up to nearest"},
        LiteralCase{"0.333333333333333333333333", "raw:3FFDAAAAAAAAAAAAAAAB", "more digits than fit"},
        LiteralCase{"123456789012345678901234567890", "raw:405FC77487FB61B9F077", "large integer, rounded"},
        LiteralCase{"1.18973149535723176502e+4932", "raw:7FFEFFFFFFFFFFFFFFFF", "largest finite"},
        LiteralCase{"3.3621031431120935063e-4932", "raw:00018000000000000000", "smallest normal"},
        LiteralCase{"1e-4950", "raw:00000000000000000003", "denormal"},
        LiteralCase{"1.9e-4951", "raw:00000000000000000001", "over half the smallest denormal: rounds up to it"},
        LiteralCase{"0e-5000", "raw:00000000000000000000", "a zero with any exponent is zero"},
        LiteralCase{"0x1.8p1", "raw:4000C000000000000000", "hexadecimal float"},
        LiteralCase{"0xA.BCDEF0123456789p-3", "raw:3FFFABCDEF0123456789", "hex float with all 64 bits"},
        LiteralCase{"inf", "raw:7FFF8000000000000000", "infinity"},
        LiteralCase{"-inf", "raw:FFFF8000000000000000", "negative infinity"},
        LiteralCase{"nan", "raw:7FFFC000000000000000", "the default quiet NaN"},
        LiteralCase{"raw:7FFF0000000000000001", "raw:7FFF0000000000000001", "a pseudo-NaN, as given"},
        LiteralCase{"raw:0000c000000000000000", "raw:0000C000000000000000", "a pseudo-denormal, lower-case hex"},
        LiteralCase{"-14,25", "raw:C002E400000000000000", "a decimal comma, as a German spreadsheet writes it"},
        LiteralCase{"0,1", "raw:3FFBCCCCCCCCCCCCCCCD", "a decimal comma rounds as the point does"},
        LiteralCase{"1,5e3", "raw:4009BB80000000000000", "a decimal comma before an exponent"}));

// A text must be one value from its first character to its last, and a nonzero number that would
// round to infinity or to zero is refused, not replaced. 1.8e-4951 is 0.49 of the smallest
// denormal and so refused, while 0e-5000 in the table above is exactly zero and accepted.
TEST(ParseLiteral, RefusesWhatIsNotAWholeValue) {
  const char* const refused[] = {"",
                                 " 1",
                                 "1 ",
                                 "1x",
                                 "1,5,3" /* a decimal comma is one */,
                                 "1.5,3" /* a point and a comma */,
                                 "0x1,8p1" /* no comma in hexadecimal */,
                                 ",",
                                 "1e5000" /* beyond the range */,
                                 "-1e5000",
                                 "1e-5000" /* below the smallest denormal: not 0 */,
                                 "-1e-5000",
                                 "1.8e-4951" /* under half the smallest denormal, 3.6e-4951 */,
                                 "raw:",
                                 "raw:4000A00000000000000" /* 19 digits */,
                                 "raw:4000A0000000000000000" /* 21 */,
                                 "raw:4000G000000000000000",
                                 "0x",
                                 "--1"};
  // The quotes in the message make the empty text and stray blanks visible.
  for (const char* text : refused) EXPECT_FALSE(parse_value_literal(text).has_value()) << '"' << text << '"';
}

// Every class of encoding: the exact text reads back to the same 10 bytes.
TEST(ExactLiteral, ReadsBackToTheSameBytes) {
  // Some patterns share their value with another encoding, so the number alone would not bring the
  // bytes back: raw:00008000000000000000 equals the smallest normal, raw:00018000000000000000. The
  // NaN patterns differ in sign, quiet bit and payload, which must survive too.
  const char* const patterns[] = {"raw:00000000000000000000",
                                  "raw:80000000000000000000",
                                  "raw:00000000000000000001",
                                  "raw:00008000000000000000",
                                  "raw:3FFBCCCCCCCCCCCCCCCD",
                                  "raw:7FFEFFFFFFFFFFFFFFFF",
                                  "raw:7FFF8000000000000000",
                                  "raw:FFFF8000000000000000",
                                  "raw:7FFFC000000000000000",
                                  "raw:FFFFC000000000000000",
                                  "raw:7FFFC000000000000001",
                                  "raw:7FFFA000000000000000",
                                  "raw:3FFF0000000000000000" /* unnormal */,
                                  "raw:7FFF0000000000000000" /* pseudo-infinity */,
                                  "raw:0000C000000000000000" /* pseudo-denormal */};
  for (const char* raw : patterns) {
    // Dereferenced unchecked, so a pattern added here must have exactly 20 hex digits.
    const ext80::Ext80 v = *parse_value_literal(raw);
    const std::string text = exact_literal(v);
    const auto back = parse_value_literal(text);
    ASSERT_TRUE(back.has_value()) << raw << " -> " << text;
    EXPECT_EQ(raw_literal(*back), raw) << raw << " -> " << text;
  }
}

TEST(ReadableLiteral, ShowsDoublesAsTheirShortestText) {
  // The significand ends in D000: its low 11 bits are zero, so it fits the 53 bits of a double.
  // The extended value nearest to 0.1 ends in CCCD and does not.
  EXPECT_EQ(readable_literal(*parse_value_literal("raw:3FFBCCCCCCCCCCCCD000")), "0.1") << "the double 0.1";
  // A value that is no double falls back to the exact text, since a double's shortest text could
  // stand for a different extended value.
  EXPECT_EQ(readable_literal(*parse_value_literal("1e300")), exact_literal(*parse_value_literal("1e300")))
      << "1e300 as an extended value is no double";
  EXPECT_EQ(readable_literal(*parse_value_literal("-0")), "-0");
  // An encoding with the integer bit clear under the top exponent is no ordinary number, so the
  // raw form is shown.
  EXPECT_EQ(readable_literal(*parse_value_literal("raw:7FFF0000000000000001")), "raw:7FFF0000000000000001");
}

}  // namespace
}  // namespace keepvault::tools
