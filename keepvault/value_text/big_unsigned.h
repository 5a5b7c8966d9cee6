#pragma once
// An exact unsigned integer of fixed capacity, for the conversions whose
// operands do not fit a few machine words: no heap, 32-bit limbs so that the
// i686 build multiplies natively.

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "value_text/rounding_tail.h"

namespace keepvault::value_text {

struct QuotientWithTail {
  std::uint64_t quotient;
  Tail tail;  // the fraction remainder / divisor, as a tail
};

template <std::size_t Limbs>
class BigUnsigned {
 public:
  constexpr BigUnsigned() = default;
  constexpr explicit BigUnsigned(std::uint64_t value) {
    limbs_[0] = static_cast<std::uint32_t>(value);
    limbs_[1] = static_cast<std::uint32_t>(value >> 32);
    size_ = limbs_[1] != 0 ? 2 : (limbs_[0] != 0 ? 1 : 0);
  }

  constexpr std::size_t bit_length() const {
    if (size_ == 0) return 0;
    return 32 * size_ - static_cast<std::size_t>(std::countl_zero(limbs_[size_ - 1]));
  }

  // *this = *this * factor + addend; the result must fit the capacity.
  constexpr void multiply_add(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::size_t i = 0; i < size_; ++i) {
      const std::uint64_t t = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) push(static_cast<std::uint32_t>(carry));
  }

  // *this *= 5^k.
  constexpr void multiply_power_of_five(unsigned k) {
    constexpr std::uint32_t five_13 = 1'220'703'125;  // the largest power of five below 2^32
    for (; k >= 13; k -= 13) multiply_add(five_13, 0);
    std::uint32_t rest = 1;
    for (; k > 0; --k) rest *= 5;
    multiply_add(rest, 0);
  }

  // *this = floor(*this / divisor), for making tables at compile time (the
  // i686 build has no 64-bit division instruction).
  consteval void divide_by(std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (std::size_t i = size_; i-- > 0;) {
      const std::uint64_t part = (remainder << 32) | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(part / divisor);
      remainder = part % divisor;
    }
    trim();
  }

  // *this <<= bits.
  constexpr void shift_left(std::size_t bits) {
    if (size_ == 0 || bits == 0) return;
    const std::size_t limb_shift = bits / 32;
    const unsigned bit_shift = static_cast<unsigned>(bits % 32);
    assert(bit_length() + bits <= 32 * Limbs);
    std::uint32_t spill = 0;
    if (bit_shift != 0) spill = limbs_[size_ - 1] >> (32 - bit_shift);
    for (std::size_t i = size_; i-- > 0;) {
      std::uint32_t v = limbs_[i] << bit_shift;
      if (bit_shift != 0 && i > 0) v |= limbs_[i - 1] >> (32 - bit_shift);
      limbs_[i + limb_shift] = v;
    }
    for (std::size_t i = 0; i < limb_shift; ++i) limbs_[i] = 0;
    size_ += limb_shift;
    if (spill != 0) push(spill);
  }

  // *this -= other; other must not be greater.
  constexpr void subtract(const BigUnsigned& other) {
    assert(compare(*this, other) >= 0);
    std::uint32_t borrow = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      const std::uint64_t sub = std::uint64_t{i < other.size_ ? other.limbs_[i] : 0u} + borrow;
      borrow = limbs_[i] < sub ? 1u : 0u;
      limbs_[i] = static_cast<std::uint32_t>(limbs_[i] - sub);
    }
    trim();
  }

  // Bits [n, n + 64) as one word; bits beyond the top read as zero.
  constexpr std::uint64_t bits_from(std::size_t n) const {
    std::uint64_t result = 0;
    for (unsigned b = 0; b < 64; b += 32) {
      result |= std::uint64_t{window32(n + b)} << b;
    }
    return result;
  }

  // What dropping the bits below bit n leaves as tail.
  constexpr Tail tail_below(std::size_t n) const {
    if (n == 0) return Tail::zero;
    return tail_from_bits(bit(n - 1), any_bit_below(n - 1));
  }

  friend constexpr int compare(const BigUnsigned& a, const BigUnsigned& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (std::size_t i = a.size_; i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  template <std::size_t L>
  friend constexpr QuotientWithTail divide_to_word(BigUnsigned<L>& dividend, BigUnsigned<L> divisor);

  constexpr void push(std::uint32_t limb) {
    assert(size_ < Limbs);
    limbs_[size_++] = limb;
  }
  constexpr void trim() {
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
  }
  constexpr std::uint32_t limb(std::size_t i) const { return i < size_ ? limbs_[i] : 0u; }
  constexpr bool bit(std::size_t n) const { return ((limb(n / 32) >> (n % 32)) & 1u) != 0; }
  constexpr bool any_bit_below(std::size_t n) const {
    const std::size_t whole = n / 32;
    for (std::size_t i = 0; i < whole && i < size_; ++i) {
      if (limbs_[i] != 0) return true;
    }
    const unsigned rest = static_cast<unsigned>(n % 32);
    return rest != 0 && (limb(whole) & ((std::uint32_t{1} << rest) - 1)) != 0;
  }
  // Bits [n, n + 32).
  constexpr std::uint32_t window32(std::size_t n) const {
    const std::size_t i = n / 32;
    const unsigned b = static_cast<unsigned>(n % 32);
    if (b == 0) return limb(i);
    return (limb(i) >> b) | (limb(i + 1) << (32 - b));
  }

  std::uint32_t limbs_[Limbs]{};  // a plain array: no accessor calls in unoptimized builds
  std::size_t size_ = 0;
};

// floor(dividend / divisor) and its tail, by long division in base 2^32 with
// a quotient of two limbs. Precondition: divisor > 0 and dividend < divisor *
// 2^64, and the dividend has 32 bits to spare in the capacity. The dividend
// is used up.
template <std::size_t Limbs>
constexpr QuotientWithTail divide_to_word(BigUnsigned<Limbs>& dividend, BigUnsigned<Limbs> divisor) {
  assert(divisor.size_ > 0);
  // With the divisor's top bit set, a digit guessed from the top limbs is at
  // most two too large.
  const auto normalize = static_cast<std::size_t>(std::countl_zero(divisor.limbs_[divisor.size_ - 1]));
  divisor.shift_left(normalize);
  dividend.shift_left(normalize);
  const std::size_t n = divisor.size_;
  const std::uint64_t divisor_top = divisor.limbs_[n - 1];
  std::uint64_t quotient = 0;
  for (std::size_t j = 2; j-- > 0;) {
    BigUnsigned<Limbs> place = divisor;  // divisor * 2^(32 j)
    place.shift_left(32 * j);
    const std::uint64_t top = (std::uint64_t{dividend.limb(j + n)} << 32) | dividend.limb(j + n - 1);
    std::uint64_t digit = top / divisor_top;
    if (digit > 0xFFFF'FFFFu) digit = 0xFFFF'FFFFu;
    if (digit == 0) continue;
    BigUnsigned<Limbs> product = place;
    product.multiply_add(static_cast<std::uint32_t>(digit), 0);
    while (compare(product, dividend) > 0) {
      --digit;
      product.subtract(place);
    }
    dividend.subtract(product);
    quotient |= digit << (32 * j);
  }
  assert(compare(dividend, divisor) < 0);  // else the quotient did not fit one word
  if (dividend.size_ == 0) return {quotient, Tail::zero};
  dividend.shift_left(1);  // twice the remainder against the divisor: the half
  const int against_half = compare(dividend, divisor);
  const Tail tail = against_half < 0 ? Tail::below_half : against_half == 0 ? Tail::half : Tail::above_half;
  return {quotient, tail};
}

}  // namespace keepvault::value_text
