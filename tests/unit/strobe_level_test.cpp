/*
 * Checks which 80-bit extended values count as a high level, by passing a table of raw bit
 * patterns through is_high. Besides ordinary numbers on both sides of 2.5, the table holds
 * infinities, NaNs and encodings whose integer bit doesn't fit their exponent; of the non-finite
 * ones only +infinity is high.
 */
#include "boundary/strobe_level.h"

#include <gtest/gtest.h>

namespace keepvault {
namespace {

struct LevelCase {
  // Significand first, then the sign and exponent word.
  ext80::Ext80 value;
  bool high;
  const char* why;
};

// 2.5 = exponent 0x4000, significand 0xA000000000000000.
const LevelCase level_cases[] = {
    {{0xA000'0000'0000'0000, 0x4000}, false, "exactly 2.5 is not high"},
    {{0xA000'0000'0000'0001, 0x4000}, true, "2.5 + 2^-62, the next ext80 above 2.5"},
    {{0xFFFF'FFFF'FFFF'FFFF, 0x3FFF}, false, "just below 2"},
    {{0x8000'0000'0000'0000, 0x4001}, true, "4"},
    {{0xA666'6666'6666'6666, 0x4000}, true, "2.6"},
    {{0xA000'0000'0000'0000, 0xC000}, false, "-2.5"},
    {{0x8000'0000'0000'0000, 0x7FFF}, true, "+infinity"},
    {{0x8000'0000'0000'0000, 0xFFFF}, false, "-infinity"},
    {{0xC000'0000'0000'0000, 0x7FFF}, false, "quiet NaN"},
    {{0xA000'0000'0000'0000, 0x7FFF}, false, "signalling NaN"},
    {{0x0000'0000'0000'0000, 0x7FFF}, false, "pseudo-infinity"},
    {{0x4000'0000'0000'0000, 0x7FFF}, false, "pseudo-NaN"},
    {{0x2000'0000'0000'0000, 0x4001}, false, "unnormal with a large exponent"},
    {{0x8000'0000'0000'0000, 0x0000}, false, "pseudo-denormal"},
    {{0x0000'0000'0000'0001, 0x0000}, false, "denormal"},
    {{0, 0}, false, "+0"},
    {{0, 0x8000}, false, "-0"},
    {{0x8000'0000'0000'0000, 0x7FFE}, true, "largest exponent"},
};

// Going through double would fail the second row: 53 bits can't hold 2.5 + 2^-62, which would
// round to 2.5.
TEST(StrobeLevel, HighMeansStrictlyAboveTwoPointFiveAtFullPrecision) {
  for (const auto& c : level_cases) {
    EXPECT_EQ(boundary::is_high(c.value), c.high) << c.why;
  }
}

}  // namespace
}  // namespace keepvault
