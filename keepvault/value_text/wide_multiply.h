#pragma once
// Exact products wider than 64 bits. The i686 build has no 128-bit integer
// type and no instruction for 64 x 64 bits: there the products are made of
// 32 x 32-bit ones, which it multiplies natively.

#include <cassert>
#include <cstdint>

namespace keepvault::value_text {

struct Uint128 {
  std::uint64_t low;
  std::uint64_t high;
};

// Three and four 64-bit words, word[0] the lowest.
struct Uint192 {
  std::uint64_t word[3];
};
struct Uint256 {
  std::uint64_t word[4];
};

constexpr Uint128 multiply_64x64(std::uint64_t a, std::uint64_t b) {
#ifdef __SIZEOF_INT128__
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return {static_cast<std::uint64_t>(p), static_cast<std::uint64_t>(p >> 64)};
#else
  const auto product32 = [](std::uint64_t x, std::uint64_t y) {
    return std::uint64_t{static_cast<std::uint32_t>(x)} * static_cast<std::uint32_t>(y);
  };
  const std::uint64_t low_low = product32(a, b);
  const std::uint64_t low_high = product32(a, b >> 32);
  const std::uint64_t high_low = product32(a >> 32, b);
  const std::uint64_t high_high = product32(a >> 32, b >> 32);
  const std::uint64_t middle = (low_low >> 32) + (low_high & 0xFFFF'FFFFu) + (high_low & 0xFFFF'FFFFu);
  return {(middle << 32) | (low_low & 0xFFFF'FFFFu), high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32)};
#endif
}

// a + b + carry_in as a word and its carry (at most 1 when carry_in is).
constexpr std::uint64_t add_with_carry(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
  const std::uint64_t sum = a + b;
  const std::uint64_t total = sum + carry;
  carry = (sum < a ? 1u : 0u) + (total < sum ? 1u : 0u);
  return total;
}

constexpr Uint192 multiply_64x128(std::uint64_t a, Uint128 b) {
  const Uint128 low = multiply_64x64(a, b.low);
  const Uint128 high = multiply_64x64(a, b.high);
  std::uint64_t carry = 0;
  const std::uint64_t middle = add_with_carry(low.high, high.low, carry);
  return {{low.low, middle, high.high + carry}};
}

constexpr Uint256 multiply_128x128(Uint128 a, Uint128 b) {
  const Uint192 low = multiply_64x128(a.low, b);
  const Uint192 high = multiply_64x128(a.high, b);
  std::uint64_t carry = 0;
  const std::uint64_t w1 = add_with_carry(low.word[1], high.word[0], carry);
  const std::uint64_t w2 = add_with_carry(low.word[2], high.word[1], carry);
  return {{low.word[0], w1, w2, high.word[2] + carry}};
}

// A divisor of one word with its top bit set, and its reciprocal
// floor((2^128 - 1) / divisor) - 2^64, so that a division by it is two
// products: Niels Möller and Torbjörn Granlund, "Improved division by
// invariant integers", IEEE Transactions on Computers 60(2), 2011. The
// processor's division instruction takes several times as long.
struct WordDivisor {
  std::uint64_t divisor;
  std::uint64_t reciprocal;
};

// 2^128 - 1 - 2^64 * divisor = (2^64 - 1 - divisor) * 2^64 + 2^64 - 1, whose
// high word is below the divisor: a quotient of one word, bit by bit.
constexpr WordDivisor word_divisor(std::uint64_t divisor) {
  assert(divisor >> 63 != 0);
  std::uint64_t high = ~divisor;
  std::uint64_t low = ~std::uint64_t{0};
  std::uint64_t quotient = 0;
  for (int bit = 0; bit < 64; ++bit) {
    const bool carried = high >> 63 != 0;
    high = high << 1 | low >> 63;
    low <<= 1;
    quotient <<= 1;
    if (carried || high >= divisor) {
      high -= divisor;
      quotient |= 1;
    }
  }
  return {divisor, quotient};
}
static_assert(word_divisor(std::uint64_t{1} << 63).reciprocal == ~std::uint64_t{0}, "(2^128 - 1) / 2^63 = 2^65 - 1");
static_assert(word_divisor(~std::uint64_t{0}).reciprocal == 1, "(2^128 - 1) / (2^64 - 1) = 2^64 + 1");

struct WordQuotient {
  std::uint64_t quotient;
  std::uint64_t remainder;
};

// n / d and its remainder, for n.high < d.divisor (so that the quotient fits
// a word). The first correction, taken about as often as not, is made
// without a branch; the second is rare.
constexpr WordQuotient divide(Uint128 n, WordDivisor d) {
  assert(n.high < d.divisor);
  const Uint128 p = multiply_64x64(d.reciprocal, n.high);
  const std::uint64_t low = p.low + n.low;
  std::uint64_t quotient = p.high + n.high + (low < p.low ? 1u : 0u) + 1;
  std::uint64_t remainder = n.low - quotient * d.divisor;
  const std::uint64_t over = std::uint64_t{0} - (remainder > low ? 1u : 0u);
  quotient += over;
  remainder += over & d.divisor;
  if (remainder >= d.divisor) [[unlikely]] {
    ++quotient;
    remainder -= d.divisor;
  }
  return {quotient, remainder};
}

}  // namespace keepvault::value_text
