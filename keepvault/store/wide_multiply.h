#pragma once
// Exact products wider than 64 bits in portable integer code (the i686 build
// has no 128-bit integer type).

#include <bit>
#include <cstdint>

#include "store/rounding_tail.h"

namespace keepvault {

struct Uint128 {
  std::uint64_t low;
  std::uint64_t high;
};

// Three 64-bit words, word[0] the lowest.
struct Uint192 {
  std::uint64_t word[3];

  constexpr bool bit(unsigned n) const { return ((word[n / 64] >> (n % 64)) & 1u) != 0; }

  // Whether any of the bits below bit n is set.
  constexpr bool any_bit_below(unsigned n) const {
    for (unsigned w = 0; w < 3 && n > 0; ++w, n = n > 64 ? n - 64 : 0) {
      const std::uint64_t mask = n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
      if ((word[w] & mask) != 0) return true;
    }
    return false;
  }

  // Bits [n, n + 64) as one word; bits beyond the top read as zero.
  constexpr std::uint64_t bits_from(unsigned n) const {
    const unsigned w = n / 64;
    const unsigned b = n % 64;
    if (w >= 3) return 0;
    std::uint64_t result = word[w] >> b;
    if (b != 0 && w + 1 < 3) result |= word[w + 1] << (64 - b);
    return result;
  }

  // The position of the highest set bit plus one; 0 for zero.
  constexpr unsigned bit_length() const {
    for (unsigned w = 3; w-- > 0;) {
      if (word[w] != 0) return 64 * w + 64 - static_cast<unsigned>(std::countl_zero(word[w]));
    }
    return 0;
  }

  // What dropping the bits below bit n leaves as tail.
  constexpr Tail tail_below(unsigned n) const {
    if (n == 0) return Tail::zero;
    return tail_from_bits(bit(n - 1), any_bit_below(n - 1));
  }
};

constexpr Uint128 multiply_64x64(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a_low = a & 0xFFFF'FFFFu;
  const std::uint64_t a_high = a >> 32;
  const std::uint64_t b_low = b & 0xFFFF'FFFFu;
  const std::uint64_t b_high = b >> 32;
  const std::uint64_t low_low = a_low * b_low;
  const std::uint64_t low_high = a_low * b_high;
  const std::uint64_t high_low = a_high * b_low;
  const std::uint64_t high_high = a_high * b_high;
  const std::uint64_t middle = (low_low >> 32) + (low_high & 0xFFFF'FFFFu) + (high_low & 0xFFFF'FFFFu);
  return {(middle << 32) | (low_low & 0xFFFF'FFFFu),
          high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32)};
}

constexpr Uint192 multiply_64x128(std::uint64_t a, Uint128 b) {
  const Uint128 low = multiply_64x64(a, b.low);
  const Uint128 high = multiply_64x64(a, b.high);
  const std::uint64_t middle = low.high + high.low;
  return {{low.low, middle, high.high + (middle < low.high ? 1u : 0u)}};
}

// a + b for a 192-bit a and a 64-bit b; the sum must fit.
constexpr Uint192 add_64(Uint192 a, std::uint64_t b) {
  Uint192 sum = a;
  sum.word[0] += b;
  if (sum.word[0] < b && ++sum.word[1] == 0) ++sum.word[2];
  return sum;
}

}  // namespace keepvault
