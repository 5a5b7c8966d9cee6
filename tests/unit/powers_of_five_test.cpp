// The powers of five that both conversions scale by, against exact powers
// made here with an integer of its own (the table is made with the
// library's BigUnsigned): every entry, and every composed power out to the
// ends of the ext80 range, brackets 5^q as it claims; the divisors of one
// word divide exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "value_text/powers_of_five.h"

namespace keepvault {
namespace {

// An unsigned integer in 32-bit limbs, lowest first, without leading zeros.
using Limbs = std::vector<std::uint32_t>;

void multiply(Limbs& n, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : n) {
    const std::uint64_t t = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  if (carry != 0) n.push_back(static_cast<std::uint32_t>(carry));
}

Limbs product(const Limbs& a, const Limbs& b) {
  Limbs p(a.size() + b.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      const std::uint64_t t = std::uint64_t{a[i]} * b[j] + p[i + j] + carry;
      p[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    p[i + b.size()] = static_cast<std::uint32_t>(carry);
  }
  while (!p.empty() && p.back() == 0) p.pop_back();
  return p;
}

void shift_left(Limbs& n, int bits) {
  Limbs shifted(static_cast<std::size_t>(bits / 32), 0);
  std::uint32_t spill = 0;
  const int rest = bits % 32;
  for (const std::uint32_t limb : n) {
    shifted.push_back(rest == 0 ? limb : (limb << rest) | spill);
    spill = rest == 0 ? 0 : limb >> (32 - rest);
  }
  if (spill != 0) shifted.push_back(spill);
  n = shifted;
}

int compare(const Limbs& a, const Limbs& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// a * 2^a_exponent against b * 2^b_exponent.
int compare_scaled(Limbs a, int a_exponent, Limbs b, int b_exponent) {
  if (a_exponent > b_exponent) shift_left(a, a_exponent - b_exponent);
  if (b_exponent > a_exponent) shift_left(b, b_exponent - a_exponent);
  return compare(a, b);
}

Limbs from_128(value_text::Uint128 v) {
  Limbs n{static_cast<std::uint32_t>(v.low), static_cast<std::uint32_t>(v.low >> 32),
          static_cast<std::uint32_t>(v.high), static_cast<std::uint32_t>(v.high >> 32)};
  while (!n.empty() && n.back() == 0) n.pop_back();
  return n;
}

Limbs add_small(Limbs n, std::uint64_t v) {
  std::uint64_t carry = v;
  for (std::size_t i = 0; carry != 0; ++i) {
    if (i == n.size()) n.push_back(0);
    const std::uint64_t t = std::uint64_t{n[i]} + (carry & 0xFFFF'FFFF);
    n[i] = static_cast<std::uint32_t>(t);
    carry = (carry >> 32) + (t >> 32);
  }
  return n;
}

// 5^|q| for q from 0 to power_of_five_max, made once.
const std::vector<Limbs>& exact_powers() {
  static const std::vector<Limbs> powers = [] {
    std::vector<Limbs> p{Limbs{1}};
    for (int q = 1; q <= value_text::power_of_five_max; ++q) {
      p.push_back(p.back());
      multiply(p.back(), 5);
    }
    return p;
  }();
  return powers;
}

// Whether 5^q lies in [significand, significand + error) * 2^exponent, or
// equals significand * 2^exponent for error 0; for q < 0 both sides are
// multiplied by 5^-q.
::testing::AssertionResult brackets(value_text::ScaledPower p, int q) {
  if ((p.significand.high >> 63) == 0) return ::testing::AssertionFailure() << "5^" << q << ": not normalized";
  const Limbs& five = exact_powers()[static_cast<std::size_t>(q < 0 ? -q : q)];
  const Limbs low = q < 0 ? product(from_128(p.significand), five) : from_128(p.significand);
  const Limbs high =
      q < 0 ? product(add_small(from_128(p.significand), p.error), five) : add_small(from_128(p.significand), p.error);
  const Limbs power = q < 0 ? Limbs{1} : five;
  const int against_low = compare_scaled(low, p.exponent, power, 0);
  const int against_high = compare_scaled(high, p.exponent, power, 0);
  if (p.error == 0 ? against_low == 0 : against_low <= 0 && against_high > 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "5^" << q << " is not within the bound of error " << p.error;
}

TEST(PowersOfFive, EveryTableEntryIsTheTruncatedPower) {
  for (int q = -value_text::power_table_max; q <= value_text::power_table_max; ++q) {
    const value_text::ScaledPower p = value_text::scaled_power_of_five(q);
    EXPECT_EQ(p.error == 0, q >= 0 && q <= value_text::exact_power_max) << q;
    EXPECT_LE(p.error, 1u) << q;
    EXPECT_TRUE(brackets(p, q));
  }
}

TEST(PowersOfFive, ComposedPowersBracketThePowerToTheEndsOfTheExtendedRange) {
  for (int q = value_text::power_table_max + 1; q <= value_text::power_of_five_max; ++q) {
    EXPECT_TRUE(brackets(value_text::scaled_power_of_five(q), q));
    EXPECT_TRUE(brackets(value_text::scaled_power_of_five(-q), -q));
  }
}

// The divisors of one word are 5^k at its top bit, as the table's exact
// entries hold them; a division by one of them, or by the extreme divisors,
// leaves n = quotient * divisor + remainder with remainder < divisor, at the
// ends of the dividends and between them.
TEST(PowersOfFive, WordDivisorsDivideExactly) {
  std::vector<value_text::WordDivisor> divisors(value_text::power_of_five_divisor.begin(),
                                                value_text::power_of_five_divisor.end());
  for (int k = 0; k <= value_text::quotient_power_max; ++k) {
    const value_text::ScaledPower p = value_text::scaled_power_of_five(k);
    EXPECT_EQ(divisors[static_cast<std::size_t>(k)].divisor, p.significand.high) << "5^" << k;
    EXPECT_EQ(p.significand.low, 0u) << "5^" << k << " fits the high word";
  }
  divisors.push_back(value_text::word_divisor(std::uint64_t{1} << 63));
  divisors.push_back(value_text::word_divisor(~std::uint64_t{0}));
  const auto expect_divides = [](value_text::Uint128 n, value_text::WordDivisor d) {
    const value_text::WordQuotient r = value_text::divide(n, d);
    const value_text::Uint128 back = value_text::multiply_64x64(r.quotient, d.divisor);
    const std::uint64_t low = back.low + r.remainder;
    const std::uint64_t high = back.high + (low < back.low ? 1u : 0u);
    EXPECT_TRUE(low == n.low && high == n.high && r.remainder < d.divisor)
        << std::hex << n.high << ":" << n.low << " / " << d.divisor << " gives " << r.quotient << " rest "
        << r.remainder;
  };
  // Found by search: the one dividend here that takes the second correction.
  expect_divides({0xFA25'8081'CBAE'CD25, 0x979B'1EDB'A8F8'8773}, value_text::power_of_five_divisor[4]);
  for (const value_text::WordDivisor& d : divisors) {
    const value_text::Uint128 dividends[] = {
        {0, 0},
        {d.divisor - 1, 0},
        {~std::uint64_t{0}, d.divisor - 1},
        {0, d.divisor - 1},
        {0, d.divisor >> 1},
        {d.divisor, d.divisor >> 1},
        {0x0123'4567'89AB'CDEF, d.divisor >> 7},
        {~std::uint64_t{0}, 0},
    };
    for (const value_text::Uint128& n : dividends) expect_divides(n, d);
  }
}

}  // namespace
}  // namespace keepvault
