// The integer-code conversions against the processor's x87: fixed corner cases
// and random patterns in every rounding mode, the results bit for bit and the
// exception flags as the status word shows them. Run with --cases=N for the
// number of random patterns per rounding mode.

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "ext80/from_double.h"
#include "ext80/to_double.h"
#include "ext80/to_int64.h"
#include "tests/differential/x87/ext80_patterns.h"
#include "tests/differential/x87/x87_reference.h"
#include "tests/support/case_count.h"
#include "tests/support/hex_text.h"
#include "tests/support/mismatches.h"

namespace keepvault {
namespace {

using test::case_count;  // random patterns per rounding mode
using test::ext80_hex;
using test::hex;
using test::Mismatches;

constexpr x87::Precision all_precisions[] = {x87::Precision::extended, x87::Precision::double_, x87::Precision::single};
constexpr ext80::FpEnvironment trapping_underflow(ext80::RoundingMode mode) { return {mode, ext80::fp_underflow}; }

const char* describe(ext80::RoundingMode mode) {
  constexpr const char* names[] = {"to nearest", "downward", "upward", "toward zero"};
  return names[static_cast<std::size_t>(mode)];
}

// A disagreement with the processor in the result or the flags, as a mismatch.
void check(Mismatches& mismatches, const char* what, ext80::Ext80 input, ext80::RoundingMode mode,
           std::uint64_t ours_bits, ext80::FpConditions ours_raised, x87::Result x87) {
  if (ours_bits == x87.bits && ours_raised == x87.raised) return;
  mismatches.add(std::string(what) + " of " + ext80_hex(input) + " " + describe(mode) + ": ours " + hex(ours_bits, 16) +
                 " flags " + hex(ours_raised, 2) + ", x87 " + hex(x87.bits, 16) + " flags " + hex(x87.raised, 2));
}

// Both conversions of v in one mode: the masked results and flags, and the
// flags with the underflow exception unmasked (where a trapping store keeps
// nothing, so the value compared is the masked one), with the processor at the
// given precision control, which a store must not heed.
void compare_with_x87(ext80::Ext80 v, ext80::RoundingMode mode, x87::Precision precision, Mismatches& mismatches) {
  const ext80::FpEnvironment masked{mode, 0};
  const ext80::Converted<std::int64_t> integer = ext80::to_int64(v, masked);
  check(mismatches, "to_int64", v, mode, static_cast<std::uint64_t>(integer.value), integer.raised,
        x87::to_int64(v, masked, precision));
  const ext80::Converted<std::uint64_t> narrowed = ext80::to_double(v, masked);
  const x87::Result x87_narrowed = x87::to_double(v, masked, precision);
  check(mismatches, "to_double", v, mode, narrowed.value, narrowed.raised, x87_narrowed);

  const ext80::FpEnvironment unmasked = trapping_underflow(mode);
  const ext80::Converted<std::uint64_t> trapping = ext80::to_double(v, unmasked);
  check(mismatches, "to_double, underflow unmasked", v, mode, trapping.value, trapping.raised,
        {x87_narrowed.bits, x87::to_double(v, unmasked, precision).raised, false});
}

// Under any set of unmasked exceptions, the conversion fails (its raised
// conditions give a trapping one) exactly when the x87 leaves a trap pending,
// and then for a condition the x87 raised; without a trap, the store took
// place and gives the masked result and flags.
template <class Ours, class X87>
void compare_trap(const char* what, ext80::Ext80 v, ext80::FpEnvironment env, Ours ours, X87 x87,
                  Mismatches& mismatches) {
  const auto converted = ours(v, env);
  const x87::Result processor = x87(v, env, x87::Precision::extended);
  const ext80::FpConditions trapping = ext80::trapping_condition(converted.raised, env);
  if (trapping == 0 && !processor.trap_pending) {
    check(mismatches, what, v, env.rounding, static_cast<std::uint64_t>(converted.value), converted.raised, processor);
  } else if (trapping == 0 || !processor.trap_pending || (processor.raised & trapping) == 0) {
    mismatches.add(std::string(what) + " of " + ext80_hex(v) + " " + describe(env.rounding) + " unmasked " +
                   hex(env.unmasked, 2) + ": ours traps on " + hex(trapping, 2) + ", x87 " +
                   (processor.trap_pending ? "traps" : "does not trap") + " raising " + hex(processor.raised, 2));
  }
}

void compare_traps_with_x87(ext80::Ext80 v, ext80::FpEnvironment env, Mismatches& mismatches) {
  compare_trap("to_int64", v, env, ext80::to_int64, x87::to_int64, mismatches);
  compare_trap("to_double", v, env, ext80::to_double, x87::to_double, mismatches);
}

// One representative or boundary pattern of each kind; the random patterns
// cover the space between them.
std::vector<ext80::Ext80> corner_patterns() {
  constexpr std::uint64_t top = std::uint64_t{1} << 63;
  constexpr std::uint64_t ones = ~std::uint64_t{0};
  const std::uint64_t significands[] = {0,
                                        1,
                                        top,
                                        top | 1,
                                        ones,
                                        ones >> 1,
                                        top >> 1,
                                        top | (top >> 1),
                                        0xFFFF'FFFF'FFFF'F800,
                                        0xFFFF'FFFF'FFFF'FC00,
                                        0xFFFF'FFFF'FFFF'FBFF,
                                        0x8000'0000'0000'0400,
                                        0x8000'0000'0000'0C00,
                                        0xA000'0000'0000'0000,
                                        0xFFFF'FFFF'FFFF'F801};
  const int unbiased_exponents[] = {-1075, -1074, -1073, -1064, -1023, -1022, -1021, -2,   -1,   0,   1,
                                    52,    53,    61,    62,    63,    64,    1022,  1023, 1024, 1025};
  std::vector<ext80::Ext80> patterns;
  for (const std::uint16_t sign : {std::uint16_t{0}, std::uint16_t{0x8000}}) {
    for (const std::uint64_t s : significands) {
      for (const std::uint16_t e : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{0x7FFE}, ext80::exponent_max}) {
        patterns.push_back({s, static_cast<std::uint16_t>(sign | e)});
      }
      for (const int e : unbiased_exponents) {
        patterns.push_back({s, static_cast<std::uint16_t>(sign | (ext80::exponent_bias + e))});
      }
    }
  }
  return patterns;
}

TEST(X87Conversions, CornerPatternsInEveryMode) {
  Mismatches mismatches;
  const std::vector<ext80::Ext80> patterns = corner_patterns();
  for (const ext80::RoundingMode mode : x87::rounding_modes) {
    for (const x87::Precision precision : all_precisions) {
      for (const ext80::Ext80 v : patterns) compare_with_x87(v, mode, precision, mismatches);
    }
  }
  EXPECT_EQ(mismatches.count(), 0) << mismatches.report();
}

TEST(X87Conversions, CornerPatternsTrapUnderEveryExceptionMask) {
  Mismatches mismatches;
  const std::vector<ext80::Ext80> patterns = corner_patterns();
  for (const ext80::RoundingMode mode : x87::rounding_modes) {
    for (unsigned unmasked = 0; unmasked <= ext80::fp_all_conditions; ++unmasked) {
      for (const ext80::Ext80 v : patterns) {
        compare_traps_with_x87(v, ext80::FpEnvironment{mode, static_cast<ext80::FpConditions>(unmasked)}, mismatches);
      }
    }
  }
  EXPECT_EQ(mismatches.count(), 0) << mismatches.report();
}

TEST(X87Conversions, RandomPatternsInEveryMode) {
  std::array<long, static_cast<std::size_t>(ext80::Ext80Class::pseudo_infinity) + 1> drawn_per_class{};
  Mismatches mismatches;
  for (const ext80::RoundingMode mode : x87::rounding_modes) {
    Ext80Patterns patterns(0x6B65'6570'7661'756Cu + static_cast<std::uint64_t>(mode));
    for (long i = 0; i < case_count; ++i) {
      const ext80::Ext80 v = patterns.next();
      ++drawn_per_class[static_cast<std::size_t>(ext80::classify(v))];
      compare_with_x87(v, mode, all_precisions[static_cast<std::size_t>(i) % std::size(all_precisions)], mismatches);
      compare_traps_with_x87(
          v, ext80::FpEnvironment{mode, static_cast<ext80::FpConditions>(i & ext80::fp_all_conditions)}, mismatches);
    }
  }
  EXPECT_EQ(mismatches.count(), 0) << mismatches.count() << " mismatches in "
                                   << std::size(x87::rounding_modes) * static_cast<std::size_t>(case_count)
                                   << " patterns; the first:" << mismatches.report();
  std::ostringstream classes;
  for (std::size_t c = 0; c < drawn_per_class.size(); ++c) {
    classes << ' ' << drawn_per_class[c];
    EXPECT_GT(drawn_per_class[c], 0) << "no pattern of class " << c << " was drawn";
  }
  RecordProperty("patterns_per_class", classes.str());
}

TEST(X87Conversions, WideningMatchesTheX87LoadButKeepsSignallingNaNs) {
  constexpr std::uint64_t quiet_bit = std::uint64_t{1} << 62;
  Ext80Patterns patterns(0x6675'6C6C'7769'6465u);
  Mismatches mismatches;
  for (long i = 0; i < case_count; ++i) {
    const std::uint64_t d = patterns.next_double();
    const bool signalling_nan = (d & 0x7FF8'0000'0000'0000) == 0x7FF0'0000'0000'0000 && (d << 12) != 0;
    ext80::Ext80 expected = x87::from_double(d);
    if (signalling_nan) expected.significand &= ~quiet_bit;  // the load quiets; the widening does not
    const ext80::Ext80 got = ext80::from_double(d);
    if (got != expected) {
      mismatches.add("from_double of " + hex(d, 16) + ": ours " + ext80_hex(got) + ", x87 " + ext80_hex(expected));
    }
  }
  EXPECT_EQ(mismatches.count(), 0) << mismatches.report();
}

}  // namespace
}  // namespace keepvault
