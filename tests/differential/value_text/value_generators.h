#pragma once
// Random doubles of the kinds that FormatValue is measured and checked on:
// small integers, short decimals, 15-digit values, random bit patterns, and
// doubles at or near a halfway point between two 18-digit decimals.

#include <cstdint>
#include <random>
#include <string>

namespace keepvault::differential {

class ValueGenerator {
 public:
  explicit ValueGenerator(std::uint64_t seed) : rng_(seed) {}

  // 1 to 9 digits, either sign.
  double small_integer();
  // 1 to 3 digits times 10^-30 to 10^30: the nearest double to 4.7E-9, 220E3...
  double short_decimal();
  // 15 significant digits across the double range, subnormals included.
  double fifteen_digits();
  // A finite double of random bits.
  double random_bits();
  // t / 2^(s + 1) for odd t is exactly halfway between two 18-digit
  // decimals when 10^17 <= t * 5^s / 2 < 10^18; (t * 2^j + delta) /
  // 2^(s + 1 + j) lies delta * 5^s / 2^(j + 1) units of the 18th digit off
  // it. One of these, either sign.
  double near_eighteen_digit_halfway();
  // The double nearest to 1 to 19 digits, or to 15 digits followed by a tail
  // that puts the 16th to 19th digits at the shortening's rounding boundary
  // ("5", "4999", "50001" ...), across the double range, either sign.
  double near_shortening_boundary();

 private:
  int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  std::string digits(int count);
  double signed_value(double v) { return uniform(0, 1) == 0 ? -v : v; }

  std::mt19937_64 rng_;
};

}  // namespace keepvault::differential
