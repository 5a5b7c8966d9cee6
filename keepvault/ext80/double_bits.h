#pragma once
// The double (IEEE 754 binary64) as its 64 bits, as ext80.h is for the
// extended value: its layout for the integer code that converts, formats and
// loads doubles without touching the floating-point environment.

#include <cstdint>

namespace keepvault::ext80 {

inline constexpr unsigned double_fraction_bits = 52;
inline constexpr std::uint64_t double_sign_bit = std::uint64_t{1} << 63;
inline constexpr std::uint64_t double_hidden_bit = std::uint64_t{1} << double_fraction_bits;
inline constexpr std::uint64_t double_fraction_mask = double_hidden_bit - 1;
inline constexpr std::uint64_t double_quiet_bit = std::uint64_t{1} << (double_fraction_bits - 1);
inline constexpr unsigned double_exponent_max = 0x7FF;  // of infinities and NaNs
inline constexpr int double_exponent_bias = 1023;       // also the largest exponent
inline constexpr std::uint64_t double_infinity = std::uint64_t{double_exponent_max} << double_fraction_bits;
inline constexpr std::uint64_t double_largest_finite = double_infinity - 1;
// The bits that the ext80's 64-bit significand has beyond the double's 53.
inline constexpr unsigned extra_significand_bits = 64 - 1 - double_fraction_bits;

constexpr unsigned double_biased_exponent(std::uint64_t bits) {
  return static_cast<unsigned>(bits >> double_fraction_bits) & double_exponent_max;
}

}  // namespace keepvault::ext80
