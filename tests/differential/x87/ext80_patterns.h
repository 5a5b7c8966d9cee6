#pragma once
// Random 80-bit patterns drawn so that the corners of the conversions come up
// often: every encoding class, exponents near the int64 limits and the double's
// overflow and underflow thresholds, and significands whose dropped bits sit at
// or next to a rounding tie at the place where the int64 or double rounds.

#include <cstdint>
#include <random>

#include "ext80/ext80.h"

namespace keepvault {

class Ext80Patterns {
 public:
  explicit Ext80Patterns(std::uint64_t seed) : random_(seed) {}

  ext80::Ext80 next();
  // A double's bit pattern, with subnormals, NaNs and the extremes well represented.
  std::uint64_t next_double();

 private:
  std::uint16_t biased_exponent();
  std::uint64_t significand(int unbiased_exponent);
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random_); }
  std::uint64_t bits() { return random_(); }

  std::mt19937_64 random_;
};

}  // namespace keepvault
