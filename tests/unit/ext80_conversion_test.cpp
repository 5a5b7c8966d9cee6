// The integer-code conversions against values worked out by hand from the
// formats; the differential test compares the same functions with the x87.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <span>

#include "ext80/from_double.h"
#include "ext80/to_double.h"
#include "ext80/to_int64.h"

namespace keepvault {
namespace {

// Checks three conversions, ext80 to int64, ext80 to double and double to ext80, on raw bit
// patterns. The narrowing tests each build a local table of input, rounding mode, expected result
// and expected conditions, and one of two helpers converts each row and compares both value and
// conditions. Widening has a table and loop of its own, since it takes neither a mode nor an
// environment. The tests share only these constants, so they may run in any order. The short names
// keep a table row to one line.
constexpr ext80::RoundingMode nearest = ext80::RoundingMode::to_nearest;
constexpr ext80::RoundingMode down = ext80::RoundingMode::downward;
constexpr ext80::RoundingMode up = ext80::RoundingMode::upward;
constexpr ext80::RoundingMode zero = ext80::RoundingMode::toward_zero;
// A row with this demands that no condition at all is raised, which is how exactness is tested.
constexpr ext80::FpConditions none = 0;
constexpr ext80::FpConditions inexact = ext80::fp_inexact;
constexpr ext80::FpConditions invalid = ext80::fp_invalid;
// With underflow masked, a tiny result raises underflow only when it is also inexact, so the two
// come as a pair. An exact subnormal raises neither.
constexpr ext80::FpConditions tiny_inexact = ext80::fp_underflow | ext80::fp_inexact;
constexpr ext80::FpConditions overflow = ext80::fp_overflow | ext80::fp_inexact;
// The same bits as a valid -2^63, so the value alone cannot tell a failed conversion from that one
// good result. The raised conditions do.
constexpr std::int64_t int_indefinite = std::numeric_limits<std::int64_t>::min();
// With a nonzero exponent field e, {top, e} is 2^(e - 0x3FFF): 0x3FFF gives 1 and 0x403E gives
// 2^63. Bit 15 of the second field is the sign, so 0xBFFF gives -1.
constexpr std::uint64_t top = 0x8000'0000'0000'0000;  // the integer bit alone

struct IntCase {
  ext80::Ext80 input;
  ext80::RoundingMode mode;
  std::int64_t expected;
  // Compared as a whole set, so an extra condition fails the row just as a missing one does.
  ext80::FpConditions raised;
  // A failure is reported at the helper's line, the same for each row, so this text is what
  // identifies the row.
  const char* why;
};

// Uses EXPECT rather than ASSERT, so one bad row does not hide the results of those after it.
void expect_int_cases(std::span<const IntCase> cases) {
  for (const IntCase& c : cases) {
    // The 0 leaves every exception masked, so the conversion must deliver its default result,
    // int_indefinite for an invalid operand.
    const ext80::Converted<std::int64_t> got = ext80::to_int64(c.input, ext80::FpEnvironment{c.mode, 0});
    EXPECT_EQ(got.value, c.expected) << c.why;
    EXPECT_EQ(got.raised, c.raised) << c.why;
  }
}

// The encoding has to be classified before any arithmetic on it. A nonzero exponent field with a
// clear integer bit is invalid even where the bits would work out to a small number: {0, 0x3FFF}
// would be 0 and {0x4000'0000'0000'0000, 0x4000} would be 0.5 * 2 = 1.
TEST(Ext80ToInt64, EveryEncodingClass) {
  // Exponent field 0 is the exception to the integer bit rule: there the bit may be clear (zero,
  // denormal) or set (pseudo-denormal), and both are accepted. Such values lie far below 1, so the
  // mode and sign alone choose between 0 and 1 or -1.
  const IntCase cases[] = {
      {{0, 0x0000}, nearest, 0, none, "+0"},
      {{0, 0x8000}, nearest, 0, none, "-0"},
      {{1, 0x0000}, nearest, 0, inexact, "smallest denormal: no denormal-operand flag"},
      {{1, 0x0000}, up, 1, inexact, "a denormal rounds up to 1"},
      {{1, 0x8000}, down, -1, inexact, "a negative denormal rounds down to -1"},
      {{1, 0x8000}, up, 0, inexact, "a negative denormal rounds up to 0"},
      {{top, 0x0000}, up, 1, inexact, "pseudo-denormal, read as 2^-16382"},
      {{top, 0x8000}, zero, 0, inexact, "negative pseudo-denormal toward zero"},
      {{top, 0x0001}, up, 1, inexact, "smallest normal"},
      {{top, 0x3FFF}, nearest, 1, none, "1"},
      {{top, 0x7FFF}, nearest, int_indefinite, invalid, "+infinity"},
      {{top, 0xFFFF}, nearest, int_indefinite, invalid, "-infinity"},
      {{0xC000'0000'0000'0000, 0x7FFF}, nearest, int_indefinite, invalid, "quiet NaN"},
      {{0xA000'0000'0000'0000, 0xFFFF}, nearest, int_indefinite, invalid, "signalling NaN"},
      {{0x4000'0000'0000'0000, 0x4000}, nearest, int_indefinite, invalid, "unnormal that would be 1"},
      {{0, 0x3FFF}, nearest, int_indefinite, invalid, "unnormal with a zero significand"},
      {{0x4000'0000'0000'0000, 0x7FFF}, nearest, int_indefinite, invalid, "pseudo-NaN"},
      {{0, 0x7FFF}, nearest, int_indefinite, invalid, "pseudo-infinity"},
      {{0xFFFF'FFFF'FFFF'FFFF, 0x7FFE}, down, int_indefinite, invalid, "largest finite"},
  };
  expect_int_cases(cases);
}

// A tie needs the dropped bits to be exactly one half, so rows one significand bit away from a tie
// check that the lowest dropped bit still counts. At 0x3FFE the whole 64-bit significand is
// fraction, a shift by the full word width that needs care in C++.
TEST(Ext80ToInt64, TiesGoToEvenWhenRoundingToNearest) {
  // 0xA000'0000'0000'0000 is 1.25 and exponent 0x4000 doubles it to 2.5. At 0x403D the unit of the
  // significand is 0.5, so only its lowest bit is fraction: 0xC000'0000'0000'0003 halves to
  // 0x6000'0000'0000'0001.5, whose even neighbour ends in 2.
  const IntCase cases[] = {
      {{0xA000'0000'0000'0000, 0x4000}, nearest, 2, inexact, "2.5"},
      {{0xE000'0000'0000'0000, 0x4000}, nearest, 4, inexact, "3.5"},
      {{0xA000'0000'0000'0000, 0xC000}, nearest, -2, inexact, "-2.5"},
      {{0xC000'0000'0000'0000, 0xBFFF}, nearest, -2, inexact, "-1.5"},
      {{top, 0x3FFE}, nearest, 0, inexact, "0.5"},
      {{top, 0xBFFE}, nearest, 0, inexact, "-0.5"},
      {{top | 1, 0x3FFE}, nearest, 1, inexact, "0.5 + 2^-64, just above the tie"},
      {{0xFFFF'FFFF'FFFF'FFFF, 0x3FFD}, nearest, 0, inexact, "0.5 - 2^-66, just below the tie"},
      {{0xC000'0000'0000'0001, 0x403D},
       nearest,
       0x6000'0000'0000'0000,
       inexact,
       "3*2^61 + 0.5: the tie at the last fraction bit"},
      {{0xC000'0000'0000'0003, 0x403D},
       nearest,
       0x6000'0000'0000'0002,
       inexact,
       "3*2^61 + 1.5: the tie rounds up to even"},
  };
  expect_int_cases(cases);
}

// Downward and upward depend on the sign. When the magnitude is rounded, downward enlarges a
// negative number (-2.5 to -3) and upward truncates it (-2.5 to -2), the reverse of the positive
// rows.
TEST(Ext80ToInt64, EachDirectedModeRoundsItsWay) {
  const IntCase cases[] = {
      {{0xA000'0000'0000'0000, 0x4000}, down, 2, inexact, "2.5 down"},
      {{0xA000'0000'0000'0000, 0x4000}, up, 3, inexact, "2.5 up"},
      {{0xA000'0000'0000'0000, 0x4000}, zero, 2, inexact, "2.5 toward zero"},
      {{0xA000'0000'0000'0000, 0xC000}, down, -3, inexact, "-2.5 down"},
      {{0xA000'0000'0000'0000, 0xC000}, up, -2, inexact, "-2.5 up"},
      {{0xA000'0000'0000'0000, 0xC000}, zero, -2, inexact, "-2.5 toward zero"},
      {{0xFFFF'FFFF'FFFF'FFFF, 0x3FFE}, zero, 0, inexact, "just below 1 toward zero"},
      {{0xFFFF'FFFF'FFFF'FFFF, 0x3FFE}, nearest, 1, inexact, "just below 1 to nearest"},
      {{0xC000'0000'0000'0000, 0x4000}, down, 3, none, "3 is exact in every mode"},
      {{0xC000'0000'0000'0000, 0xC000}, up, -3, none, "-3 is exact in every mode"},
  };
  expect_int_cases(cases);
}

// The range is judged on the rounded integer, not on the input, so one input can be valid in one
// mode and invalid in another. The limits are lopsided: a rounded magnitude of 2^63 is accepted
// only with a negative sign. An out-of-range row expects invalid alone, without inexact.
TEST(Ext80ToInt64, TheRangeEndsAtTheInt64Limits) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  // All 64 bits set with a unit of 0.5: (2^64 - 1) / 2 = 2^63 - 0.5, the largest ext80 value below
  // 2^63.
  const ext80::Ext80 below_2_63_by_half{0xFFFF'FFFF'FFFF'FFFF, 0x403D};
  const ext80::Ext80 above_minus_2_63_by_half{0xFFFF'FFFF'FFFF'FFFF, 0xC03D};
  const IntCase cases[] = {
      {{0xFFFF'FFFF'FFFF'FFFE, 0x403D}, nearest, max, none, "2^63-1 exactly"},
      {{top, 0x403D}, nearest, std::int64_t{1} << 62, none, "2^62"},
      {below_2_63_by_half, nearest, int_indefinite, invalid, "2^63-0.5 ties to 2^63: out of range"},
      {below_2_63_by_half, up, int_indefinite, invalid, "2^63-0.5 up"},
      {below_2_63_by_half, zero, max, inexact, "2^63-0.5 toward zero"},
      {below_2_63_by_half, down, max, inexact, "2^63-0.5 down"},
      {above_minus_2_63_by_half, nearest, min, inexact, "-(2^63-0.5) ties to -2^63"},
      {above_minus_2_63_by_half, down, min, inexact, "-(2^63-0.5) down"},
      {above_minus_2_63_by_half, up, -max, inexact, "-(2^63-0.5) up"},
      {above_minus_2_63_by_half, zero, -max, inexact, "-(2^63-0.5) toward zero"},
      {{top, 0x403E}, zero, int_indefinite, invalid, "2^63"},
      {{top, 0xC03E}, nearest, min, none, "-2^63 exactly: the one valid value there"},
      {{top | 1, 0xC03E}, zero, int_indefinite, invalid, "-(2^63+1)"},
      {{top, 0x403F}, nearest, int_indefinite, invalid, "2^64"},
  };
  expect_int_cases(cases);
}

struct DoubleCase {
  ext80::Ext80 input;
  ext80::RoundingMode mode;
  // The bits of the double, not a double, so that the sign of a zero and the payload of a NaN take
  // part in the comparison.
  std::uint64_t expected;
  ext80::FpConditions raised;
  const char* why;
};

// One unmasked set applies to the whole table. Its default of 0 masks everything, and rows for a
// trapping environment need a call of their own.
void expect_double_cases(std::span<const DoubleCase> cases, ext80::FpConditions unmasked = 0) {
  for (const DoubleCase& c : cases) {
    const ext80::Converted<std::uint64_t> got = ext80::to_double(c.input, ext80::FpEnvironment{c.mode, unmasked});
    // The hex manipulator affects only the streamed message, so the value is repeated there in the
    // notation of the tables.
    EXPECT_EQ(got.value, c.expected) << std::hex << c.why << ": got " << got.value;
    EXPECT_EQ(got.raised, c.raised) << c.why;
  }
}

// The invalid encodings all give the one default NaN, whose sign bit is set whatever the sign of
// the input. Infinity is exact in any mode: rounding toward zero must not turn it into the largest
// finite value.
TEST(Ext80ToDouble, EveryEncodingClass) {
  // The smallest normal double is 2^-1022 and the smallest subnormal 2^-1074, so an ext80
  // denormal, below 2^-16382, can only become a zero or that smallest subnormal, with its sign
  // kept.
  const DoubleCase cases[] = {
      {{0, 0x0000}, nearest, 0, none, "+0"},
      {{0, 0x8000}, nearest, 0x8000'0000'0000'0000, none, "-0 keeps its sign"},
      {{top, 0x3FFF}, nearest, 0x3FF0'0000'0000'0000, none, "1"},
      {{top, 0x7FFF}, nearest, 0x7FF0'0000'0000'0000, none, "+infinity"},
      {{top, 0xFFFF}, zero, 0xFFF0'0000'0000'0000, none, "-infinity stays infinite toward zero"},
      {{1, 0x0000}, nearest, 0, tiny_inexact, "smallest denormal: no denormal-operand flag"},
      {{1, 0x0000}, up, 1, tiny_inexact, "a denormal rounds up to the smallest subnormal"},
      {{1, 0x8000}, down, 0x8000'0000'0000'0001, tiny_inexact, "negative denormal down"},
      {{1, 0x8000}, nearest, 0x8000'0000'0000'0000, tiny_inexact, "negative denormal to -0"},
      {{top, 0x0000}, nearest, 0, tiny_inexact, "pseudo-denormal"},
      {{0x4000'0000'0000'0000, 0x3FFF}, nearest, 0xFFF8'0000'0000'0000, invalid, "unnormal: default NaN"},
      {{0, 0x4000}, nearest, 0xFFF8'0000'0000'0000, invalid, "unnormal with a zero significand"},
      {{0x4000'0000'0000'0000, 0x7FFF}, nearest, 0xFFF8'0000'0000'0000, invalid, "pseudo-NaN"},
      {{0, 0xFFFF}, nearest, 0xFFF8'0000'0000'0000, invalid, "pseudo-infinity"},
  };
  expect_double_cases(cases);
}

// A NaN is cut, never rounded: the low 11 significand bits are dropped in any mode. The quiet bit
// must be set for a signalling NaN, because a payload lost entirely in the cut would otherwise
// leave a zero fraction, which is the encoding of infinity.
TEST(Ext80ToDouble, NaNsKeepSignAndTopPayloadBits) {
  // In the second row the fraction bits 0x4123'4567'89AB'CDEF shifted right by 11 give
  // 0x8'2468'ACF1'3579, placed under the sign and exponent 0xFFF. In the fourth, the cut leaves
  // 0x4'0000'0000'0000 and the quiet bit makes it 0xC'0000'0000'0000.
  const DoubleCase cases[] = {
      {{0xC000'0000'0000'0000, 0x7FFF}, nearest, 0x7FF8'0000'0000'0000, none, "quiet NaN"},
      {{0xC123'4567'89AB'CDEF, 0xFFFF}, up, 0xFFF8'2468'ACF1'3579, none, "negative quiet NaN, payload cut"},
      {{0xC000'0000'0000'07FF, 0x7FFF},
       nearest,
       0x7FF8'0000'0000'0000,
       none,
       "payload only in the dropped bits: still a NaN by its quiet bit"},
      {{0xA000'0000'0000'0001, 0x7FFF}, nearest, 0x7FFC'0000'0000'0000, invalid, "signalling NaN is quieted"},
      {{0x8000'0000'0000'0001, 0xFFFF},
       nearest,
       0xFFF8'0000'0000'0000,
       invalid,
       "signalling NaN whose payload is all dropped"},
      {{0xBFFF'FFFF'FFFF'FFFF, 0x7FFF}, nearest, 0x7FFF'FFFF'FFFF'FFFF, invalid, "largest signalling payload"},
  };
  expect_double_cases(cases);
}

// A normal double keeps 53 of the 64 significand bits. Of the 11 dropped, 0x400 is exactly half,
// and 0x800 is one unit of the last kept bit.
TEST(Ext80ToDouble, RoundingAtTheLastBitInEachMode) {
  const ext80::Ext80 one_and_half_ulp{0x8000'0000'0000'0400, 0x3FFF};  // 1 + 2^-53
  // The same magnitude with the sign bit set, so that downward is now the mode that moves away
  // from zero.
  const ext80::Ext80 minus_one_and_half_ulp{0x8000'0000'0000'0400, 0xBFFF};
  // 0x0C00 is one and a half units, between 1 and 2, and goes to the even 2. With all 64 bits set,
  // rounding up carries out of the significand, so the fraction becomes 0 and the exponent must
  // rise by one.
  const DoubleCase cases[] = {
      {one_and_half_ulp, nearest, 0x3FF0'0000'0000'0000, inexact, "1 + 2^-53 ties down to even"},
      {{0x8000'0000'0000'0C00, 0x3FFF}, nearest, 0x3FF0'0000'0000'0002, inexact, "1 + 3*2^-53 ties up to even"},
      {{0x8000'0000'0000'0401, 0x3FFF}, nearest, 0x3FF0'0000'0000'0001, inexact, "just above the tie"},
      {{0x8000'0000'0000'03FF, 0x3FFF}, nearest, 0x3FF0'0000'0000'0000, inexact, "just below the tie"},
      {one_and_half_ulp, up, 0x3FF0'0000'0000'0001, inexact, "up"},
      {one_and_half_ulp, down, 0x3FF0'0000'0000'0000, inexact, "down"},
      {one_and_half_ulp, zero, 0x3FF0'0000'0000'0000, inexact, "toward zero"},
      {minus_one_and_half_ulp, down, 0xBFF0'0000'0000'0001, inexact, "negative down"},
      {minus_one_and_half_ulp, up, 0xBFF0'0000'0000'0000, inexact, "negative up"},
      {minus_one_and_half_ulp, zero, 0xBFF0'0000'0000'0000, inexact, "negative toward zero"},
      {{0xFFFF'FFFF'FFFF'FFFF, 0x3FFF}, nearest, 0x4000'0000'0000'0000, inexact, "carry into the exponent: 2"},
      {{0xFFFF'FFFF'FFFF'F800, 0x3FFF}, up, 0x3FFF'FFFF'FFFF'FFFF, none, "exact 2 - 2^-52"},
  };
  expect_double_cases(cases);
}

// Overflow is decided after rounding to 53 bits as if the exponent had no limit. The largest
// finite result can therefore come with inexact alone, when the input merely rounds to it, or with
// overflow, when the rounded value lies beyond it and the mode does not lead away from zero.
TEST(Ext80ToDouble, OverflowGivesInfinityOrTheLargestFiniteByMode) {
  constexpr std::uint64_t largest = 0x7FEF'FFFF'FFFF'FFFF;
  // The bit pattern right after that of the largest finite double, so a rounding carry from one
  // arrives at the other.
  constexpr std::uint64_t infinity = 0x7FF0'0000'0000'0000;
  // The sign bit, combined with the two magnitudes above to give the negative results.
  constexpr std::uint64_t negative = 0x8000'0000'0000'0000;
  // Exponent 0x43FE is 2^1023. The low bits 0xFC00 are the largest double's 0xF800 plus 0x400,
  // half a unit.
  const ext80::Ext80 largest_and_half_ulp{0xFFFF'FFFF'FFFF'FC00, 0x43FE};
  const ext80::Ext80 two_to_1024{top, 0x4400};
  const DoubleCase cases[] = {
      {{0xFFFF'FFFF'FFFF'F800, 0x43FE}, nearest, largest, none, "the largest double exactly"},
      {largest_and_half_ulp, nearest, infinity, overflow, "largest + half an ulp ties to 2^1024"},
      {largest_and_half_ulp, zero, largest, inexact, "toward zero it rounds to the largest: no overflow"},
      {{0xFFFF'FFFF'FFFF'FBFF, 0x43FE}, nearest, largest, inexact, "just below the threshold"},
      {{0xFFFF'FFFF'FFFF'F801, 0x43FE}, up, infinity, overflow, "just above the largest, up"},
      {two_to_1024, nearest, infinity, overflow, "2^1024"},
      {two_to_1024, zero, largest, overflow, "2^1024 toward zero"},
      {two_to_1024, down, largest, overflow, "2^1024 down"},
      {{top, 0xC400}, down, negative | infinity, overflow, "-2^1024 down"},
      {{top, 0xC400}, up, negative | largest, overflow, "-2^1024 up"},
      {{0xFFFF'FFFF'FFFF'FFFF, 0x7FFE}, nearest, infinity, overflow, "largest ext80"},
      {{top, 0x7FFE}, zero, largest, overflow, "largest ext80 exponent"},
  };
  expect_double_cases(cases);
}

// Tininess is judged on the value rounded to 53 bits with an unlimited exponent, while the result
// is rounded at the subnormal's coarser last bit. These are two separate roundings, and taking the
// tininess from the delivered result would give the wrong conditions near 2^-1022.
TEST(Ext80ToDouble, UnderflowIsTinyAfterRoundingAndInexact) {
  // One exponent below the smallest normal with every bit set, so rounding to nearest at 53 bits
  // carries it up to 2^-1022, while toward zero it stays below.
  const ext80::Ext80 below_smallest_normal{0xFFFF'FFFF'FFFF'FFFF, 0x3C00};  // 2^-1022 - 2^-1087
  // For 0xFFFF'FFFF'FFFF'F801 at 0x3C00 the 53-bit rounding drops 0x001 and stays below 2^-1022,
  // hence tiny. The subnormal drops 12 bits, 0x801, just over half of 0x1000, and rounds up to
  // 2^-1022.
  const DoubleCase cases[] = {
      {{top, 0x3C01}, nearest, 0x0010'0000'0000'0000, none, "smallest normal 2^-1022"},
      {below_smallest_normal, nearest, 0x0010'0000'0000'0000, inexact,
       "rounds to 2^-1022 at 53 bits as well: not tiny"},
      {below_smallest_normal, zero, 0x000F'FFFF'FFFF'FFFF, tiny_inexact, "largest subnormal toward zero"},
      {{0xFFFF'FFFF'FFFF'F801, 0x3C00},
       nearest,
       0x0010'0000'0000'0000,
       tiny_inexact,
       "rounds to 2^-1022 as a subnormal but not at 53 bits: tiny"},
      {{top, 0x3C00}, nearest, 0x0008'0000'0000'0000, none, "2^-1023: an exact subnormal"},
      {{top, 0x3BCD}, nearest, 1, none, "2^-1074: the smallest subnormal, exact"},
      {{top, 0x3BCC}, nearest, 0, tiny_inexact, "2^-1075 ties to 0"},
      {{top, 0x3BCC}, up, 1, tiny_inexact, "2^-1075 up"},
      {{top, 0xBBCC}, down, 0x8000'0000'0000'0001, tiny_inexact, "-2^-1075 down"},
      {{top | 1, 0x3BCC}, nearest, 1, tiny_inexact, "just above 2^-1075"},
      {{0xC000'0000'0000'0000, 0x3BCD}, nearest, 2, tiny_inexact, "1.5 * 2^-1074 ties to even 2"},
      {{0xA000'0000'0000'0000, 0x3BCE}, nearest, 2, tiny_inexact, "2.5 * 2^-1074 ties to even 2"},
      {{top, 0x0001}, up, 1, tiny_inexact, "smallest ext80 normal"},
  };
  expect_double_cases(cases);
}

// Once underflow is unmasked, an exact tiny result raises it too, and inexact is left out even
// when bits were lost. The value expected is still the rounded double. Results that are not tiny
// report as they do when masked.
TEST(Ext80ToDouble, UnmaskedUnderflowIsTininessAloneAndReportsOnlyIt) {
  const DoubleCase cases[] = {
      {{top, 0x3C00}, nearest, 0x0008'0000'0000'0000, ext80::fp_underflow, "exact subnormal traps"},
      {{top, 0x3BCD}, nearest, 1, ext80::fp_underflow, "smallest subnormal traps"},
      {{top, 0x3BCC}, nearest, 0, ext80::fp_underflow, "inexact tiny: the underflow without inexact"},
      {{0xFFFF'FFFF'FFFF'FFFF, 0x3C00},
       nearest,
       0x0010'0000'0000'0000,
       inexact,
       "rounds to 2^-1022: not tiny, no trap"},
      {{0xFFFF'FFFF'FFFF'FFFF, 0x3C00}, zero, 0x000F'FFFF'FFFF'FFFF, ext80::fp_underflow, "tiny toward zero"},
      {{1, 0x0000}, nearest, 0, ext80::fp_underflow, "denormal"},
      {{top, 0x3C01}, nearest, 0x0010'0000'0000'0000, none, "smallest normal"},
      {{top, 0x4400}, nearest, 0x7FF0'0000'0000'0000, overflow, "overflow is unaffected"},
  };
  // Unmasks underflow alone for all the rows. With the default argument the exact subnormals would
  // raise nothing.
  expect_double_cases(cases, ext80::fp_underflow);
}

// Has no mode and no conditions: ext80 has 11 more significand bits and a wider exponent range, so
// each double widens without rounding.
struct WideningCase {
  std::uint64_t input;
  ext80::Ext80 expected;
  const char* why;
};

// Unlike the narrowing direction, a signalling NaN passes through without being quieted. Subnormal
// doubles must be normalized, since ext80 can hold them with the integer bit set, and a nonzero
// exponent field without that bit would be an invalid encoding.
TEST(Ext80FromDouble, WidensExactlyKeepingNaNPayloads) {
  // A normal number shifts its fraction left by 11, sets the integer bit and adds 0x3C00 to the
  // exponent field: 0x400 becomes 0x4000. The subnormal 3 * 2^-1074 is 1.5 * 2^-1073, so its
  // significand is 0xC000'0000'0000'0000 and its exponent 0x3BCE, or 0xBBCE with the sign.
  const WideningCase cases[] = {
      {0x0000'0000'0000'0000, {0, 0x0000}, "+0"},
      {0x8000'0000'0000'0000, {0, 0x8000}, "-0"},
      {0x3FF0'0000'0000'0000, {top, 0x3FFF}, "1"},
      {0xC000'0000'0000'0001, {0x8000'0000'0000'0800, 0xC000}, "-2 - 2^-51: lowest fraction bit"},
      {0x7FEF'FFFF'FFFF'FFFF, {0xFFFF'FFFF'FFFF'F800, 0x43FE}, "largest double"},
      {0x0010'0000'0000'0000, {top, 0x3C01}, "smallest normal"},
      {0x000F'FFFF'FFFF'FFFF, {0xFFFF'FFFF'FFFF'F000, 0x3C00}, "largest subnormal becomes normal"},
      {0x0000'0000'0000'0001, {top, 0x3BCD}, "smallest subnormal: 2^-1074"},
      {0x8000'0000'0000'0003, {0xC000'0000'0000'0000, 0xBBCE}, "-3 * 2^-1074"},
      {0x7FF0'0000'0000'0000, {top, 0x7FFF}, "+infinity"},
      {0xFFF0'0000'0000'0000, {top, 0xFFFF}, "-infinity"},
      {0xFFF8'0000'0000'0000, {0xC000'0000'0000'0000, 0xFFFF}, "default NaN"},
      {0x7FF0'0000'0000'0001, {0x8000'0000'0000'0800, 0x7FFF}, "signalling NaN stays signalling"},
      {0x7FFF'FFFF'FFFF'FFFF, {0xFFFF'FFFF'FFFF'F800, 0x7FFF}, "largest payload"},
  };
  for (const WideningCase& c : cases) {
    const ext80::Ext80 got = ext80::from_double(c.input);
    // Both fields are compared as integers, so a zero's sign and a NaN's payload count, and a
    // failure shows which field differs.
    EXPECT_EQ(got.significand, c.expected.significand) << std::hex << c.why << ": got " << got.significand;
    EXPECT_EQ(got.sign_exponent, c.expected.sign_exponent) << std::hex << c.why << ": got " << got.sign_exponent;
  }
}

}  // namespace
}  // namespace keepvault
