/*
 * Checks the text that FormatValue makes of a double, with either a point or a comma as the
 * separator. Two tables give exact texts, one for ordinary values written as literals and one for
 * values given by their bits. A sweep over the exponents then checks length, alphabet and sign
 * where no exact text is listed, and a last test repeats some values under other rounding modes.
 * All of them go through one small helper that turns the result into a string.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cstdint>
#include <limits>
#include <string>

#include "value_text/value_text.h"

namespace keepvault {
namespace {

// The formatted result is a temporary that ends with this statement, so its view is copied into a
// string before it goes.
std::string format(double value, char mark) { return std::string(value_text::FormatValue(value, mark).view()); }

// Both texts are written out in full, so a mark that turns up in an integer or in a whole
// scientific number shows as a mismatch.
struct MarkedCase {
  double value;
  const char* with_point;
  const char* with_comma;
  const char* why;
};

const MarkedCase marked_cases[] = {
    {5, "5", "5", "an integer has no separator"},
    {-2.5, "-2.5", "-2,5", "sign and one fraction digit"},
    {0.1, "0.1", "0,1", "the nearest double to 0.1 is shortened back to 0.1"},
    {2.0 / 3.0, "0.666666666666667", "0,666666666666667", "15 digits, the last rounded up"},
    {0.0001, "0.0001", "0,0001", "the smallest magnitude in fixed notation"},
    {0.00001, "1E-5", "1E-5", "below 0.0001: scientific"},
    {0.000015, "1.5E-5", "1,5E-5", "scientific with a fraction"},
    {1e14, "100000000000000", "100000000000000", "the largest exponent in fixed notation"},
    {1e15, "1E15", "1E15", "from 1E15 on: scientific, no plus sign"},
    {1e20, "1E20", "1E20", "no trailing zeros in scientific notation"},
    {1234567890123456, "1.23456789012346E15", "1,23456789012346E15", "16 digits shortened"},
    {999999999999999.5, "1E15", "1E15", "the carry adds a digit and switches the notation"},
    {std::numeric_limits<double>::max(), "1.79769313486232E308", "1,79769313486232E308", "largest double"},
    {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324", "4,94065645841247E-324",
     "smallest subnormal: its exact value needs 751 digits"},
    {std::numeric_limits<double>::min(), "2.2250738585072E-308", "2,2250738585072E-308",
     "smallest normal: a trailing zero of the 15 digits dropped"},
    {0.1 + 0.2, "0.3", "0,3", "0.30000000000000004 shortens to 0.3"},
    {100, "100", "100", "zeros filled up on the left of the separator"},
    {2.5, "2.5", "2,5", "no trailing zeros in the fraction"},
    {123.456, "123.456", "123,456", "separator inside the digits"},
    {-0.00012345, "-0.00012345", "-0,00012345", "leading zeros after the separator"},
    {-2.52275394624764e-223, "-2.52275394624764E-223", "-2,52275394624764E-223", "the longest text, 22 characters"},
    {6.838683436178985, "6.83868343617899", "6,83868343617899",
     "exactly 6.838683436178984997...: 18 digits end in 500, which rounds up away from zero"},
    {449.0970501692575, "449.097050169258", "449,097050169258", "exactly 449.09705016925749987...: as above"},
    {3.3, "3.3", "3,3", "a typical circuit value"},
    {47000, "47000", "47000", "trailing zeros of an integer stay"},
    {1e-6, "1E-6", "1E-6", "scientific with a negative exponent"},
    {1e-12, "1E-12", "1E-12", "two exponent digits"},
    {1e300, "1E300", "1E300", "three exponent digits"},
    {4.7e-9, "4.7E-9", "4,7E-9", "scaled by 5^26, a power the table holds exactly"},
    {1.5e-300, "1.5E-300", "1,5E-300", "scaled by 5^317, truncated in the table"},
    {6.02214076e23, "6.02214076E23", "6,02214076E23", "scaled by 5^-6, truncated in the table"},
    {9007199254740993.0, "9.00719925474099E15", "9,00719925474099E15", "2^53 + 1 is not a double: 2^53"},
};

TEST(FormatValue, TextsUnderPointAndCommaMarks) {
  for (const auto& c : marked_cases) {
    EXPECT_EQ(format(c.value, '.'), c.with_point) << c.why;
    EXPECT_EQ(format(c.value, ','), c.with_comma) << c.why;
  }
}

// Bits instead of a double, because a NaN's sign and payload can't be given by an ordinary
// literal.
struct BitsCase {
  std::uint64_t bits;
  const char* text;
  const char* why;
};

const BitsCase special_cases[] = {
    {0x0000'0000'0000'0000, "0", "positive zero"},
    {0x8000'0000'0000'0000, "0", "negative zero has no sign"},
    {0x7FF0'0000'0000'0000, "INF", "positive infinity"},
    {0xFFF0'0000'0000'0000, "-INF", "negative infinity"},
    {0x7FF8'0000'0000'0000, "NAN", "quiet NaN"},
    {0xFFF8'0000'0000'0000, "NAN", "negative quiet NaN: no sign"},
    {0x7FF0'0000'0000'0001, "NAN", "signalling NaN with the smallest payload"},
    {0xFFFF'FFFF'FFFF'FFFF, "NAN", "NaN with every bit set"},
    {0x3F1A'36E2'EB1C'432B, "0.0001", "the double below 0.0001 carries up to it: fixed notation"},
    {0x430C'6BF5'2633'FFFF, "1E15", "the double below 1E15 carries up to it: scientific"},
    {0x000F'FFFF'FFFF'FFFF, "2.2250738585072E-308", "the largest subnormal"},
    {0x0000'0000'0000'0002, "9.88131291682493E-324", "twice the smallest subnormal"},
};

TEST(FormatValue, SpecialValuesAndNotationBoundaries) {
  for (const auto& c : special_cases) {
    // The point occurs in these texts only as the separator, so replacing it gives the comma text;
    // INF, NAN and 0 stay as they are.
    std::string with_comma = c.text;
    std::replace(with_comma.begin(), with_comma.end(), '.', ',');
    EXPECT_EQ(format(std::bit_cast<double>(c.bits), '.'), c.text) << c.why;
    EXPECT_EQ(format(std::bit_cast<double>(c.bits), ','), with_comma) << c.why;
  }
}

// The text stays within its bounds and its alphabet for doubles of every
// binade, both signs and both marks.
TEST(FormatValue, TextsAreShortAndUseOnlyTheirAlphabet) {
  // Stops before 0x7FF, the exponent of infinities and NaNs, whose letters lie outside the
  // alphabet checked below.
  for (std::uint64_t exponent = 0; exponent < 0x7FF; ++exponent) {
    // The first, second, last and middle double of each binade; the ends are where a carry or a
    // change of exponent is likeliest to go wrong.
    for (const std::uint64_t fraction :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0xF'FFFF'FFFF'FFFF}, std::uint64_t{0x8'0000'0000'0000}}) {
      // Zero is left out because negative zero prints without a sign and would fail the sign
      // check.
      if (exponent == 0 && fraction == 0) continue;
      for (const std::uint64_t sign : {std::uint64_t{0}, std::uint64_t{1} << 63}) {
        // The shift binds tighter than the bitwise or, so the exponent moves to bit 52 before the
        // three fields are joined.
        const std::string text = format(std::bit_cast<double>(sign | exponent << 52 | fraction), ',');
        EXPECT_GE(text.size(), 1u);
        EXPECT_LE(text.size(), value_text::value_text_max) << text;
        EXPECT_EQ(text.find_first_not_of("0123456789-E,"), std::string::npos) << text;
        EXPECT_EQ(text[0] == '-', sign != 0) << text;
        EXPECT_EQ(text.find("E0"), std::string::npos) << "exponent with a leading zero: " << text;
      }
    }
  }
}

// Integer code only: the thread's rounding mode neither changes a text nor is
// changed.
TEST(FormatValue, IgnoresAndKeepsTheRoundingMode) {
  const double values[] = {0.1, 2.0 / 3.0, 6.838683436178985, 1e-310, 6.02214076e23, 1.7976931348623157e308};
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    for (const double v : values) {
      // Made in round-to-nearest: the mode is still the default on the first pass, and each pass
      // restores it at its end.
      const std::string expected = format(v, '.');
      ASSERT_EQ(std::fesetround(mode), 0);
      const std::string actual = format(v, '.');
      // Has to be read before the reset below, which would hide a mode that FormatValue had
      // changed.
      EXPECT_EQ(std::fegetround(), mode);
      // Restored before the texts are compared, so that the next expected text isn't made in the
      // mode under test.
      std::fesetround(FE_TONEAREST);
      EXPECT_EQ(actual, expected) << "in mode " << mode;
    }
  }
}

}  // namespace
}  // namespace keepvault
