#include "tests/differential/x87/ext80_patterns.h"

#include <algorithm>

namespace keepvault {

namespace {

struct ExponentRange {
  int low;   // biased, inclusive
  int high;  // biased, inclusive
};

constexpr int bias = ext80::exponent_bias;
// Each range is drawn equally often.
constexpr ExponentRange exponent_ranges[] = {
    {0, ext80::exponent_max},                    // anything
    {0, 0},                                      // zero, denormals, pseudo-denormals
    {ext80::exponent_max, ext80::exponent_max},  // infinities, NaNs, pseudo-NaNs
    {1, 3},                                      // the smallest normals
    {bias - 3, bias + 5},                        // around 1
    {bias - 2, bias + 63},                       // every place where an int64 rounds
    {bias + 58, bias + 66},                      // the int64 limits
    {bias + 1018, bias + 1026},                  // the double's overflow threshold
    {bias - 1078, bias - 1018},                  // the double's subnormals and underflow threshold
};

// Places where a conversion rounds: the int64's, at 63 - e, and the double's,
// 11 bits for a normal result and more in the subnormal range.
int int64_rounding_place(int e) { return std::clamp(63 - e, 0, 64); }
int double_rounding_place(int e) { return std::clamp(e >= -1022 ? 11 : 11 - 1022 - e, 0, 64); }

}  // namespace

std::uint16_t Ext80Patterns::biased_exponent() {
  const ExponentRange& r = exponent_ranges[below(std::size(exponent_ranges))];
  return static_cast<std::uint16_t>(r.low + static_cast<int>(below(static_cast<std::uint64_t>(r.high - r.low + 1))));
}

std::uint64_t Ext80Patterns::significand(int unbiased_exponent) {
  std::uint64_t s = bits();
  if (below(4) == 0) s = ~std::uint64_t{0};  // a carry all the way up
  const std::uint64_t place_choice = below(4);
  if (place_choice != 0) {
    const int place = place_choice == 1   ? int64_rounding_place(unbiased_exponent)
                      : place_choice == 2 ? double_rounding_place(unbiased_exponent)
                                          : static_cast<int>(below(65));
    // The bits below the place: none set, all set, exactly half, just below
    // or just above half, or random.
    const std::uint64_t low_mask = place >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << place) - 1;
    const std::uint64_t half = place == 0 ? 0 : std::uint64_t{1} << (place - 1);
    const std::uint64_t tails[] = {0, low_mask, half, half - 1, half + 1, bits() & low_mask};
    const std::uint64_t tail = tails[below(std::size(tails))] & low_mask;
    s = (s & ~low_mask) | tail;
  }
  // The integer bit is usually set; clear, the pattern is a denormal, unnormal or pseudo-NaN.
  constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;
  if (below(8) == 0) return s & ~integer_bit;
  if (below(32) == 0) return integer_bit | (s & 1);  // infinities and single-bit NaN payloads
  return s | integer_bit;
}

ext80::Ext80 Ext80Patterns::next() {
  const std::uint16_t e = biased_exponent();
  const std::uint64_t s = significand(std::max<int>(e, 1) - bias);
  const auto sign = static_cast<std::uint16_t>(below(2) << 15);
  return {below(64) == 0 ? 0 : s, static_cast<std::uint16_t>(sign | e)};
}

std::uint64_t Ext80Patterns::next_double() {
  std::uint64_t fraction = bits() & ((std::uint64_t{1} << 52) - 1);
  if (below(4) == 0) fraction >>= below(53);  // few bits: leading zeros of every count
  std::uint64_t exponent = 0;
  switch (below(4)) {
    case 0:
      exponent = 0;
      break;
    case 1:
      exponent = 0x7FF;
      break;
    case 2:
      exponent = below(3) == 0 ? 1 : 0x7FE;
      break;
    default:
      exponent = below(0x800);
      break;
  }
  return (bits() & (std::uint64_t{1} << 63)) | (exponent << 52) | fraction;
}

}  // namespace keepvault
