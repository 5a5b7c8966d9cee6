/*
 * Checks that value_text::ParseValue turns decimal text into the nearest 80-bit extended value,
 * with ties going to the even significand, and gives no value for text outside its form or beyond
 * the finite range. Most tests are tables of ReadCase entries that expect_reads runs under a
 * chosen separator mark, comparing bit patterns as hex text. Inputs too long for a table are built
 * as strings, and the overflow threshold comes from exact integer arithmetic. Subnormal ties go
 * straight to nearest_ext80, and FormatValue's texts are read back and narrowed to double. The
 * rounding-mode test changes thread state and has to restore it.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "ext80/to_double.h"
#include "tests/support/decimal_integer.h"
#include "tests/support/hex_text.h"
#include "value_text/nearest_ext80.h"
#include "value_text/value_text.h"

namespace keepvault {
namespace {

using test::ext80_hex;

// Expected ext80 values, worked out with exact rational arithmetic.
constexpr ext80::Ext80 plus_zero{0, 0x0000};
// Bit 15 of the second member is the sign and the 15 bits below it are the biased exponent. The
// two zeros differ in that bit alone, so a numeric comparison would miss a lost sign.
constexpr ext80::Ext80 minus_zero{0, 0x8000};
constexpr ext80::Ext80 one{0x8000'0000'0000'0000, 0x3FFF};
// The value is significand * 2^(exponent - 0x3FFF - 63), with the leading one stored explicitly.
// Here 0xA000... stands for 1.25 and 0x4001 is 2 above the bias, so 1.25 * 2^2 = 5.
constexpr ext80::Ext80 five{0xA000'0000'0000'0000, 0x4001};
constexpr ext80::Ext80 half{0x8000'0000'0000'0000, 0x3FFE};
constexpr ext80::Ext80 two_and_a_half{0xA000'0000'0000'0000, 0x4000};
constexpr ext80::Ext80 thousand{0xFA00'0000'0000'0000, 0x4008};
constexpr ext80::Ext80 ten{0xA000'0000'0000'0000, 0x4002};
constexpr ext80::Ext80 largest_finite{0xFFFF'FFFF'FFFF'FFFF, 0x7FFE};
constexpr ext80::Ext80 smallest_normal{0x8000'0000'0000'0000, 0x0001};
// Exponent field 0 has the same scale as field 1, 2^-16382, so adding one to this significand
// gives exactly the smallest normal, whose top bit is set.
constexpr ext80::Ext80 largest_subnormal{0x7FFF'FFFF'FFFF'FFFF, 0x0000};
// One unit in the last place at that scale: 2^(-16382 - 63) = 2^-16445, about 3.645E-4951.
constexpr ext80::Ext80 smallest_subnormal{0x0000'0000'0000'0001, 0x0000};
// Infinity keeps the explicit top bit set with all fraction bits clear; the quiet NaN below also
// sets the bit after it.
constexpr ext80::Ext80 plus_infinity{0x8000'0000'0000'0000, 0x7FFF};
constexpr ext80::Ext80 minus_infinity{0x8000'0000'0000'0000, 0xFFFF};
constexpr ext80::Ext80 quiet_nan{0xC000'0000'0000'0000, 0x7FFF};

struct ReadCase {
  const char* text;
  // An empty optional means the text must be refused, which is a different outcome from reading as
  // zero.
  std::optional<ext80::Ext80> value;
  const char* why;
};

// Both sides pass through ext80_hex, so one comparison covers values, signed zeros, NaN and the
// missing value. A numeric comparison would fail on NaN and let -0 pass for +0.
void expect_reads(const ReadCase& c, char mark) {
  EXPECT_EQ(ext80_hex(value_text::ParseValue(c.text, mark)), ext80_hex(c.value))
      << "\"" << c.text << "\" under mark '" << mark << "': " << c.why;
}

// The texts here use only the point as separator, yet the test runs them under both marks, so they
// also pin that a point is accepted when the mark is a comma.
const ReadCase reading_cases[] = {
    {" 5 ", five, "spaces around"},
    {"+.5", half, "plus sign, no integer digits"},
    {"5.", five, "separator without fraction digits"},
    {"1e3", thousand, "lower-case exponent"},
    {"1E", one, "an exponent without digits is 0"},
    {"1E+", one, "a signed exponent without digits is 0"},
    {"1E-", one, "as above, negative"},
    {".", plus_zero, "the separator alone is zero"},
    {"-.", minus_zero, "signed separator alone"},
    {".E5", plus_zero, "zero mantissa with an exponent"},
    {"-0", minus_zero, "negative zero keeps its sign"},
    {"-0.000E-3", minus_zero, "negative zero in any form"},
    {"0005", five, "leading zeros"},
    {"5.000", five, "trailing zeros"},
    {"25E-1", two_and_a_half, "exact quotient by a power of ten"},
    {"0.1", ext80::Ext80{0xCCCC'CCCC'CCCC'CCCD, 0x3FFB}, "rounded up in the last bit"},
    {"3.3", ext80::Ext80{0xD333'3333'3333'3333, 0x4000}, "rounded down in the last bit"},
    {"1.5E-3", ext80::Ext80{0xC49B'A5E3'53F7'CED9, 0x3FF5}, "short fraction with an exponent"},
    {"4.7E-12", ext80::Ext80{0xA55D'D624'AF98'3A56, 0x3FD9}, "typical small value"},
    {"1E00000000000000000001", ten, "leading zeros of the exponent are taken"},
    {"   -2.5E0   ", ext80::Ext80{0xA000'0000'0000'0000, 0xC000}, "everything at once"},
};

TEST(ParseValue, ReadsEveryPartOfTheForm) {
  for (const auto& c : reading_cases) {
    expect_reads(c, '.');
    expect_reads(c, ',');
  }
}

// Several entries sit one character away from a valid text: "E5" lacks a mantissa where ".E5" has
// the separator, "5 .", "- 5" and "1E 5" have a space inside, and "\t5" shows that a tab does not
// count as a space. "1E4999" is well formed but too large, whereas "0E5000" fails on its form.
const char* const texts_without_value[] = {
    "",        "   ",     "+",      "-",       "E5", "e",   "1 000", "5 E3", "1.2.3",  "1,2,3",
    "1.2,3",   "0x10",    "\t5",    "5\t",     "\n", "++5", "+-5",   "--5",  "1E++5",  "1E5.5",
    "1E5E5",   "5-",      "5+",     "1..",     ",.", "5 .", "- 5",   "1E 5", "1E5000", "0E5000",
    "1E-5000", "1E50000", "1E4999", "-1E4999", "١",  "5x",  "x5",
};

TEST(ParseValue, TextsOutsideTheFormGiveNoValue) {
  for (const char* text : texts_without_value) {
    for (const char mark : {'.', ','}) {
      EXPECT_FALSE(value_text::ParseValue(text, mark).has_value()) << "\"" << text << "\" under '" << mark << "'";
    }
  }
  // The explicit length of 2 keeps the zero byte inside the text; passed as a plain C string, it
  // would end after the 5 and read as five.
  EXPECT_FALSE(value_text::ParseValue(std::string_view("5\0", 2), '.').has_value()) << "an embedded zero byte";
}

// The exponent takes digits while its magnitude is below 500: 4999 is the
// largest that can be written; after 500 a further digit is left over.
TEST(ParseValue, ExponentDigitsStopAtFiveHundred) {
  // The limit is tested before a digit is taken. In 4999 the magnitude is 499 before the last
  // digit, below 500, so that digit is accepted; in 5000 it is already 500, so the last 0 stays
  // unread and the text is invalid. A zero mantissa separates this rule from the range check,
  // since 0E4999 has a value and 1E4999 has none.
  const ReadCase cases[] = {
      {"0E4999", plus_zero, "the largest exponent, on zero: a value"},
      {"0E-4999", plus_zero, "the smallest exponent, on zero"},
      {"0E0004999", plus_zero, "leading zeros do not count towards 500"},
      {"1E-4999", plus_zero, "far below the smallest subnormal: zero"},
      {"-1E-4999", minus_zero, "and with its sign"},
      {"1E4999", std::nullopt, "beyond the largest finite"},
      {"0E5000", std::nullopt, "500 reached, one more digit: invalid even on zero"},
      {"0E500", plus_zero, "500 itself is taken"},
      {"0E4990", plus_zero, "499 then one more digit"},
      {"1E499", ext80::Ext80{0xC7C2'65EA'1605'44AC, 0x4678}, "10^499"},
      {"1E500", ext80::Ext80{0xF9B2'FF64'9B86'95D7, 0x467B}, "10^500"},
  };
  for (const auto& c : cases) expect_reads(c, '.');
}

// The decimal of (2^65 - 1) * 2^16319, halfway between the largest finite
// ext80 and 2^16384: 4933 digits, read exactly although longer than a store text.
std::string overflow_halfway_digits() {
  // 2^65 - 1 does not fit in a 64-bit word, so it is made in steps: (2^64 - 1) * 2 = 2^65 - 2,
  // then plus one. The largest finite value is (2^65 - 2) * 2^16319 and the next step up would be
  // 2^65 * 2^16319, which puts this number exactly between them.
  test::DecimalInteger halfway(0xFFFF'FFFF'FFFF'FFFF);
  halfway.multiply(2);
  halfway.add_one();
  halfway.multiply_power(2, 29, 16319);
  return halfway.text();
}

TEST(ParseValue, RangeEndsOfTheExtendedFormat) {
  // The pairs differ in their last decimal digit and fall on opposite sides of a rounding
  // boundary. Overflow gives no value, while underflow gives a zero that keeps the sign: 1E-4951
  // is under half of 3.645E-4951 and becomes zero, and 2E-4951 is over half and becomes the
  // smallest subnormal.
  const ReadCase cases[] = {
      {"1.18973149535723176502E4932", largest_finite, "the largest finite, 21 digits"},
      {"1.18973149535723176505351158982948E4932", largest_finite, "a trace below the overflow threshold"},
      {"1.18973149535723176505351158982949E4932", std::nullopt, "a trace above it"},
      {"3.36210314311209350626E-4932", smallest_normal, "the smallest normal"},
      {"3.3621031431120935059E-4932", largest_subnormal, "the largest subnormal"},
      {"3.64519953188247460253E-4951", smallest_subnormal, "the smallest subnormal"},
      {"-3.64519953188247460253E-4951", ext80::Ext80{1, 0x8000}, "a negative subnormal"},
      {"2E-4951", smallest_subnormal, "between half and all of the smallest subnormal"},
      {"1.8225997659412373013E-4951", smallest_subnormal, "a trace above half the smallest subnormal"},
      {"1.8225997659412373012E-4951", plus_zero, "a trace below half of it"},
      {"-1E-4951", minus_zero, "below half of it, negative"},
  };
  for (const auto& c : cases) expect_reads(c, '.');

  const std::string halfway = overflow_halfway_digits();
  ASSERT_EQ(halfway.size(), 4933u);
  // The largest finite significand is all ones and therefore odd, so the tie goes up to 2^16384,
  // which the format cannot hold.
  EXPECT_FALSE(value_text::ParseValue(halfway, '.').has_value()) << "the threshold ties to the even infinity";
  // One less in the 4933rd digit is enough to round down, so a parser that drops late digits fails
  // here or on the tie itself.
  EXPECT_EQ(ext80_hex(value_text::ParseValue(test::decrement(halfway), '.')), ext80_hex(largest_finite));
  EXPECT_FALSE(value_text::ParseValue(halfway + ".0001", '.').has_value());
}

// Exact halves of the smallest subnormal need some 16,000 digits, so the tie
// below the subnormals is checked on the rounding step itself.
TEST(ParseValue, SubnormalTiesRoundToEven) {
  constexpr std::uint64_t top = std::uint64_t{1} << 63;
  // The significand is passed with its top bit set, so the place has to make up for the 63
  // positions: 2^63 * 2^-16508 = 2^-16445.
  const int smallest_place = -16445 - 63;  // top * 2^this is the smallest subnormal
  EXPECT_EQ(ext80_hex(value_text::nearest_ext80(false, top, smallest_place - 1, value_text::Tail::zero)),
            ext80_hex(plus_zero))
      << "half of the smallest subnormal ties to zero";
  // Same bits as the tie above, but the tail reports something nonzero below them, which turns
  // exactly half into more than half.
  EXPECT_EQ(ext80_hex(value_text::nearest_ext80(true, top, smallest_place - 1, value_text::Tail::below_half)),
            ext80_hex(ext80::Ext80{1, 0x8000}))
      << "a trace above half rounds up";
  // top | (top >> 1) is 1.5 * 2^63, or 1.5 units at this place. The neighbours are 1 and 2, and 2
  // is even.
  EXPECT_EQ(ext80_hex(value_text::nearest_ext80(false, top | (top >> 1), smallest_place, value_text::Tail::zero)),
            ext80_hex(ext80::Ext80{2, 0}))
      << "1.5 units ties to 2";
  // top | (top >> 2) is 1.25 * 2^63, and one place higher doubles it to 2.5 units. Together with
  // the previous case this shows ties going both up and down.
  EXPECT_EQ(ext80_hex(value_text::nearest_ext80(false, top | (top >> 2), smallest_place + 1, value_text::Tail::zero)),
            ext80_hex(ext80::Ext80{2, 0}))
      << "2.5 units ties to 2";
  // (2^64 - 1) * 2^-16446 is 2^63 - 1/2 units of the smallest subnormal. It ties between the odd
  // 2^63 - 1 and the even 2^63, and the carry sets the top bit, so the exponent field must change
  // from 0 to 1.
  EXPECT_EQ(ext80_hex(value_text::nearest_ext80(false, ~std::uint64_t{0}, -16382 - 64, value_text::Tail::zero)),
            ext80_hex(smallest_normal))
      << "a subnormal that rounds up to the smallest normal gets exponent 1";
}

TEST(ParseValue, TiesAtTheSixtyFourthBitGoToEven) {
  // From 2^64 to 2^65 neighbouring values are 2 apart, so odd integers are ties. From 2^65 on they
  // are 4 apart: 2^65 + 18 lies between 4 and 5 units above 2^65 and goes to the even 4.
  const ReadCase cases[] = {
      {"18446744073709551617", ext80::Ext80{0x8000'0000'0000'0000, 0x403F}, "2^64 + 1: down to the even 2^64"},
      {"18446744073709551619", ext80::Ext80{0x8000'0000'0000'0002, 0x403F}, "2^64 + 3: up to the even 2^64 + 4"},
      {"18446744073709551617.000000000000000000000001", ext80::Ext80{0x8000'0000'0000'0001, 0x403F},
       "a trace above the tie"},
      {"3689348814741910325E1", ext80::Ext80{0x8000'0000'0000'0004, 0x4040}, "2^65 + 18, 19 digits: down to even"},
      {"1.0000000000000000000542101086242752217003726400434970855712890625", one, "1 + 2^-64: down to 1"},
  };
  for (const auto& c : cases) expect_reads(c, '.');
}

// Where the common path (at most 19 digits, a power of ten in the table)
// ends and the whole procedure takes over; every value checked against
// exact rational arithmetic and glibc's strtold.
TEST(ParseValue, EdgesOfTheCommonPath) {
  // Nineteen digits are the limit because 9999999999999999999 is below 2^64, about 1.8E19, while
  // 20 digits may not fit in a word. For the ties near 10 * 2^63 the unit is 8: (2^63 + 2) * 10
  // leaves 20 / 8 = 2.5 units and goes to 2, (2^63 + 22) * 10 leaves 27.5 and goes to 28, and
  // (2^63 + 1) * 10 leaves 1.25 and goes to 1.
  const ReadCase cases[] = {
      {"9999999999999999999", ext80::Ext80{0x8AC7'2304'89E7'FFFF, 0x403E}, "the largest integer of 19 digits"},
      {"9223372036854775808", ext80::Ext80{0x8000'0000'0000'0000, 0x403E}, "2^63, the top bit alone"},
      {"1844674407370955161E1", ext80::Ext80{0xFFFF'FFFF'FFFF'FFFA, 0x403E}, "scaled, still below 2^64"},
      {"1844674407370955162E1", ext80::Ext80{0x8000'0000'0000'0002, 0x403F}, "scaled to 2^64 + 4, exact"},
      {"9223372036854775810E1", ext80::Ext80{0xA000'0000'0000'0002, 0x4041}, "(2^63 + 2) * 10, a tie: kept even"},
      {"9223372036854775830E1", ext80::Ext80{0xA000'0000'0000'001C, 0x4041}, "(2^63 + 22) * 10, a tie: up to even"},
      {"9223372036854775809E1", ext80::Ext80{0xA000'0000'0000'0001, 0x4041}, "(2^63 + 1) * 10: below the tie"},
      {"0000000000000000001", one, "19 digits, 18 of them leading zeros"},
      {"00000000000000000001", one, "20 digits, the only nonzero one last"},
      {"0.000000000000000000001E21", one, "22 digits after the separator's leading zeros"},
      {"12345678901234567890", ext80::Ext80{0xAB54'A98C'EB1F'0AD2, 0x403E}, "20 significant digits"},
      {"1E384", ext80::Ext80{0xC4C5'E310'AEF8'AA17, 0x44FA}, "the largest power of the table"},
      {"1E-384", ext80::Ext80{0xA686'E3E8'B11B'0858, 0x3B03}, "the smallest power of the table"},
      {"9999999999999999999E384", ext80::Ext80{0xD557'7A4A'16DA'3A09, 0x4539}, "19 digits at the largest power"},
      {"1E385", ext80::Ext80{0xF5F7'5BD4'DAB6'D49D, 0x44FD}, "just past the table"},
      {"1E-385", ext80::Ext80{0x8538'B653'C0E2'6D13, 0x3B00}, "just past the table, below"},
      {"0000000000000000001E4932", ext80::Ext80{0xD72C'B2A9'5C7E'F6CD, 0x7FFE}, "leading zeros add no magnitude"},
      {"0000000000000000004E-4951", smallest_subnormal, "nor below"},
      {"0", plus_zero, "zero"},
      {"-0000000000000000000000", minus_zero, "a zero of more digits than one word holds"},
  };
  for (const auto& c : cases) {
    expect_reads(c, '.');
    expect_reads(c, ',');
  }
}

// A value of up to 19 digits times 10^-1 to 10^-27 is one division of the
// digits by 5^k: the quotient's two shifts, the rounding either way, the near
// ties, and the powers at the ends and just past them.
TEST(ParseValue, EdgesOfTheDivisionByAPowerOfFive) {
  // N * 10^-k equals N / 5^k * 2^-k, so only the division by 5^k can leave a remainder. The power
  // k is the count of fraction digits minus the written exponent: 8.930413224313367611E-9 has 18 +
  // 9 = 27. 5^27 is about 7.45E18 and fits in 64 bits, but 5^28 is about 3.7E19 and does not,
  // which is why the range ends there.
  const ReadCase cases[] = {
      {"0.1", ext80::Ext80{0xCCCC'CCCC'CCCC'CCCD, 0x3FFB}, "the smallest power, rounded up"},
      {"-0.1", ext80::Ext80{0xCCCC'CCCC'CCCC'CCCD, 0xBFFB}, "the sign kept beside the quotient"},
      {"0.7", ext80::Ext80{0xB333'3333'3333'3333, 0x3FFE}, "rounded down"},
      {"0.5", half, "the digits equal to the divisor: the narrower dividend, no remainder"},
      {"0.4", ext80::Ext80{0xCCCC'CCCC'CCCC'CCCD, 0x3FFD}, "the digits just below the divisor: the wider dividend"},
      {"0.375", ext80::Ext80{0xC000'0000'0000'0000, 0x3FFD}, "an exact quotient"},
      {"1844674407370955161.5", ext80::Ext80{0xCCCC'CCCC'CCCC'CCCC, 0x403B}, "19 digits over 5, exact"},
      {"1.234555754287299123E-1", ext80::Ext80{0xFCD6'46D7'CD53'18F6, 0x3FFB}, "2.6E-14 above a tie: up"},
      {"1.234564271347466502E-1", ext80::Ext80{0xFCD6'B928'32AC'E70A, 0x3FFB}, "2.6E-14 below a tie: down"},
      {"8.930413224313367611E-9", ext80::Ext80{0x996C'5F6A'D585'24A6, 0x3FE4}, "6.7E-20 above a tie, over 5^27"},
      {"1E-27", ext80::Ext80{0x9E74'D1B7'91E0'7E48, 0x3FA5}, "the largest power"},
      {"9999999999999999999E-27", ext80::Ext80{0xABCC'7711'8461'CEFC, 0x3FE4}, "19 digits at the largest power"},
      {"0.0000000000000000000000000001", ext80::Ext80{0xFD87'B5F2'8300'CA0E, 0x3FA1}, "just past: 10^-28"},
      {"2.886978494116462410E-10", ext80::Ext80{0x9EB6'9C37'5D0D'9C48, 0x3FDF},
       "9E-7 below a tie over 10^28, whose power of five no word holds"},
  };
  for (const auto& c : cases) {
    expect_reads(c, '.');
    expect_reads(c, ',');
  }
}

// 2047 characters, the most a store text holds: every digit counts.
TEST(ParseValue, LongMantissasAreExact) {
  const std::string tie = "1.0000000000000000000542101086242752217003726400434970855712890625";  // 1 + 2^-64
  // The tie text has 66 characters, so 1980 zeros and one final digit bring it to exactly 2047.
  const std::string zeros(2047 - tie.size() - 1, '0');
  EXPECT_EQ(ext80_hex(value_text::ParseValue(tie + zeros + "1", '.')),
            ext80_hex(ext80::Ext80{0x8000'0000'0000'0001, 0x3FFF}))
      << "a one in the 2047th character breaks the tie upwards";
  EXPECT_EQ(ext80_hex(value_text::ParseValue(tie + zeros + "0", '.')), ext80_hex(one)) << "zeros keep the tie";
  // The text falls short of 1/3 by about 10^-2045, far too little to change the rounding. The bits
  // of 1/3 repeat as 1010..., so the significand ends in B because the part cut off is more than
  // half.
  EXPECT_EQ(ext80_hex(value_text::ParseValue("0." + std::string(2045, '3'), '.')),
            ext80_hex(ext80::Ext80{0xAAAA'AAAA'AAAA'AAAB, 0x3FFD}))
      << "2045 threes: the ext80 nearest to 1/3";
  EXPECT_EQ(ext80_hex(value_text::ParseValue(std::string(2046, '0') + "5", '.')), ext80_hex(five))
      << "2046 leading zeros";
  EXPECT_EQ(ext80_hex(value_text::ParseValue("0." + std::string(2044, '0') + "1E2045", ',')), ext80_hex(one))
      << "leading zeros of the fraction against the exponent";
  // The digits alone stand for 10^2040 and the exponent cancels it. Digits and exponent must be
  // combined before any range decision.
  EXPECT_EQ(ext80_hex(value_text::ParseValue("1" + std::string(2040, '0') + "E-2040", '.')), ext80_hex(one))
      << "trailing zeros against the exponent";
}

// Far longer than a store text: beyond the exact path's room there is no value
// (and no write past it, which the sanitizers would report).
TEST(ParseValue, TextsBeyondTheExactRoomGiveNoValue) {
  EXPECT_FALSE(value_text::ParseValue("0." + std::string(5000, '1'), '.').has_value()) << "5000 significant digits";
  EXPECT_FALSE(value_text::ParseValue("0." + std::string(3000, '1') + "E-4500", '.').has_value())
      << "a divisor of 10^7500";
  // The value, about 1.1E-4951, is under half the smallest subnormal and rounds to zero. That
  // still counts as a value, so only its presence is checked.
  EXPECT_TRUE(value_text::ParseValue("0." + std::string(2000, '1') + "E-4950", '.').has_value())
      << "a divisor of 10^6950";
  EXPECT_TRUE(value_text::ParseValue("0." + std::string(4900, '1'), '.').has_value()) << "4900 digits still fit";
}

// Exponents beyond the table of powers take the product of two powers;
// texts of more than 19 digits, a product with their first 38.
TEST(ParseValue, FarExponentsAndLongTexts) {
  // Few bits remain in the subnormal range, so rounding happens far above the 64th bit: 2.5E-4950
  // / 3.645E-4951 is about 6.86 units, giving a significand of 7. Rounding to 64 bits first and
  // then again to the subnormal width could go wrong near a tie.
  const ReadCase cases[] = {
      {"1E4000", ext80::Ext80{0xD1BA'8323'FE55'8C61, 0x73E6}, "a composed power of five"},
      {"1E-4000", ext80::Ext80{0x9C3D'7386'4F38'05C0, 0x0C17}, "a composed reciprocal"},
      {"1E-4940", ext80::Ext80{0x0000'0006'6327'8E62, 0x0000}, "a subnormal with 35 bits"},
      {"2.5E-4950", ext80::Ext80{0x0000'0000'0000'0007, 0x0000}, "a subnormal with 3 bits"},
      {"1.2345678901234567890123456789012345678901E-300", ext80::Ext80{0xD3A7'F0E0'F448'418F, 0x3C1A},
       "41 digits: the first 38 and a nonzero digit after them"},
      {"9.87654321098765432109876543210987654321E4000", ext80::Ext80{0x8176'4AA1'8637'90A0, 0x73EA},
       "38 digits with a composed power"},
  };
  for (const auto& c : cases) expect_reads(c, '.');
}

TEST(ParseValue, InfinityAndNanWordsReadBack) {
  // The words follow stricter rules than numbers: a number may start with a plus sign and use a
  // lower-case exponent letter, while INF takes only a minus, NAN takes no sign, and case matters.
  const ReadCase cases[] = {
      {"INF", plus_infinity, "as FormatValue writes +infinity"},
      {"-INF", minus_infinity, "as FormatValue writes -infinity"},
      {"NAN", quiet_nan, "every NaN reads as the positive quiet NaN"},
      {"  INF  ", plus_infinity, "with the form's spaces"},
      {" -INF", minus_infinity, "leading spaces before the sign"},
      {"inf", std::nullopt, "only the words FormatValue writes"},
      {"Nan", std::nullopt, "as above"},
      {"+INF", std::nullopt, "no plus sign"},
      {"-NAN", std::nullopt, "no signed NaN"},
      {"- INF", std::nullopt, "no space after the sign"},
      {"INFINITY", std::nullopt, "no longer word"},
      {"INF5", std::nullopt, "nothing after the word"},
      {"\tNAN", std::nullopt, "only spaces around"},
  };
  for (const auto& c : cases) {
    expect_reads(c, '.');
    expect_reads(c, ',');
  }
}

TEST(ParseValue, PointAndCommaBothReadAsTheSeparator) {
  const ReadCase cases[] = {
      {"2,5", two_and_a_half, "a comma under any mark"},       {"2.5", two_and_a_half, "a point under any mark"},
      {",5E1", five, "a comma before the fraction only"},      {"2,5,", std::nullopt, "still one separator"},
      {"2.5,0", std::nullopt, "one separator of either kind"}, {"1,000", one, "a comma is never a thousands separator"},
  };
  // The apostrophe is a mark that is neither point nor comma, which shows that those two are
  // accepted in addition to the mark and not merely because one of them was chosen.
  for (const char mark : {'.', ',', '\''}) {
    for (const auto& c : cases) expect_reads(c, mark);
  }
  EXPECT_EQ(ext80_hex(value_text::ParseValue("2'5", '\'')), ext80_hex(two_and_a_half)) << "and the mark itself";
  EXPECT_FALSE(value_text::ParseValue("2'5", '.').has_value()) << "another mark's character is no separator";
}

struct RoundTripCase {
  double value;
  double read_back;  // the double nearest to the 15-digit text
  const char* why;
};

// Gives the bits of the double, not the double itself, so the round trip is compared exactly,
// including the sign of zero.
std::uint64_t narrowed(ext80::Ext80 v) { return ext80::to_double(v, ext80::default_fp_environment).value; }

TEST(ParseValue, FormattedTextsReadBackThroughTheDoubleNarrowing) {
  // Values with more than 15 significant digits come back changed, so read_back differs from value
  // for the thirds. The text of the largest double is finite in ext80, whose range reaches about
  // 1.19E4932, and becomes infinity only when narrowed. The last entry loses its sign in
  // FormatValue; ParseValue itself keeps the sign of "-0".
  const RoundTripCase cases[] = {
      {5, 5, "an integer"},
      {2.5, 2.5, "an exact fraction"},
      {0.1, 0.1, "the nearest double to a short decimal comes back bit for bit"},
      {-3.3, -3.3, "a negative one"},
      {47000, 47000, "trailing integer zeros"},
      {1e-6, 1e-6, "scientific notation"},
      {std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
       "the largest double's text, 1.79769313486232E308, lies beyond it: the narrowing overflows"},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), "INF reads back"},
      {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), "-INF reads back"},
      {1.0 / 3.0, 0.333333333333333, "1/3 comes back as its 15-digit shortening"},
      {2.0 / 3.0, 0.666666666666667, "as above, rounded up"},
      {4.9406564584124654e-324, 4.9406564584124654e-324, "the smallest subnormal"},
      {-0.0, 0.0, "negative zero is written as 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (const char mark : {'.', ','}) {
      const value_text::ValueText text = value_text::FormatValue(c.value, mark);
      const std::optional<ext80::Ext80> read = value_text::ParseValue(text.view(), mark);
      // Reading through an empty optional is undefined, so the failure is recorded and the loop
      // moves on to the next mark.
      if (!read.has_value()) {
        ADD_FAILURE() << text.view() << " reads as no value";
        continue;
      }
      EXPECT_EQ(narrowed(*read), std::bit_cast<std::uint64_t>(c.read_back)) << text.view();
    }
  }
}

// Integer code only: the thread's rounding mode neither changes a result nor
// is changed.
TEST(ParseValue, IgnoresAndKeepsTheRoundingMode) {
  const char* const texts[] = {
      "0.1", "3.3", "1E-4940", "1.18973149535723176505351158982948E4932", "2.5E-7", "123456789012345678901234567890"};
  std::string nearest[std::size(texts)];
  // The reference results are taken before the loop changes the mode, while the thread still
  // rounds to nearest.
  for (std::size_t i = 0; i < std::size(texts); ++i) nearest[i] = ext80_hex(value_text::ParseValue(texts[i], '.'));
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    // Fatal on failure, because without the mode in force the comparisons below would pass without
    // testing anything.
    ASSERT_EQ(std::fesetround(mode), 0);
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      // Non-fatal, as is the check after the loop: a fatal assertion would leave the function
      // before the mode is restored and disturb later tests on this thread.
      EXPECT_EQ(ext80_hex(value_text::ParseValue(texts[i], '.')), nearest[i]) << texts[i] << " in mode " << mode;
    }
    EXPECT_EQ(std::fegetround(), mode);
    std::fesetround(FE_TONEAREST);
  }
}

}  // namespace
}  // namespace keepvault
