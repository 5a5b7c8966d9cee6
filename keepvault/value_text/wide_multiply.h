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

#ifdef __x86_64__
struct WordQuotient {
  std::uint64_t quotient;
  std::uint64_t remainder;
};

// n / divisor and its remainder, for n.high < divisor (so that the quotient
// fits a word): the processor's one division instruction. A division of
// unsigned __int128 would call the runtime's general routine instead.
inline WordQuotient divide_128_by_64(Uint128 n, std::uint64_t divisor) {
  assert(n.high < divisor);
  WordQuotient r;
  asm("divq %[divisor]"
      : "=a"(r.quotient), "=d"(r.remainder)
      : "a"(n.low), "d"(n.high), [divisor] "rm"(divisor)
      : "cc");
  return r;
}
#endif

}  // namespace keepvault::value_text
