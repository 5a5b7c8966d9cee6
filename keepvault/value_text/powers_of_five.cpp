#include "value_text/powers_of_five.h"

#include <cassert>
#include <cstddef>

#include "value_text/big_unsigned.h"

namespace keepvault::value_text {
namespace {

// The top 128 bits of n > 0, truncated, and the binary exponent of their
// lowest bit minus scale: n * 2^-scale lies in [top, top + 1) * 2^exponent.
template <std::size_t Limbs>
consteval Uint128 top_128_bits(BigUnsigned<Limbs> n, int& exponent, int scale) {
  const auto length = static_cast<int>(n.bit_length());
  if (length < 128) n.shift_left(static_cast<std::size_t>(128 - length));
  const auto drop = static_cast<std::size_t>(length < 128 ? 0 : length - 128);
  exponent = length - 128 - scale;
  return {n.bits_from(drop), n.bits_from(drop + 64)};
}

// Fails the compilation where the exponent formula and the exact bit length
// disagree.
consteval Uint128 checked_entry(Uint128 top, int exponent, int q) {
  if (exponent != power_of_five_exponent(q)) throw "power_of_five_exponent is wrong for this power";
  return top;
}

// 2^reciprocal_scale / 5^q keeps at least 128 bits for every q it serves.
constexpr int table_reciprocal_scale = 1024 + 128;
constexpr int coarse_reciprocal_scale = 12'544 + 128;  // 5^5376 has 12,484 bits

consteval std::array<Uint128, 2 * power_table_max + 1> make_table() {
  std::array<Uint128, 2 * power_table_max + 1> table{};
  int exponent = 0;
  BigUnsigned<32> power(1);  // up to 5^384, 892 bits
  for (int q = 0; q <= power_table_max; ++q) {
    table[static_cast<std::size_t>(power_table_max + q)] = checked_entry(top_128_bits(power, exponent, 0), exponent, q);
    power.multiply_add(5, 0);
  }
  // floor(floor(a / b) / c) = floor(a / (b c)): dividing by 5 again and again
  // keeps each quotient the exact floor of 2^scale / 5^q.
  BigUnsigned<40> reciprocal(1);
  reciprocal.shift_left(table_reciprocal_scale);
  for (int q = 1; q <= power_table_max; ++q) {
    reciprocal.divide_by(5);
    table[static_cast<std::size_t>(power_table_max - q)] =
        checked_entry(top_128_bits(reciprocal, exponent, table_reciprocal_scale), exponent, -q);
  }
  return table;
}

// 5^(coarse_power_step * k) for k = -7 .. 7, entry k + 7.
consteval std::array<Uint128, 2 * coarse_power_count + 1> make_coarse_table() {
  std::array<Uint128, 2 * coarse_power_count + 1> table{};
  int exponent = 0;
  table[coarse_power_count] = {0, std::uint64_t{1} << 63};
  BigUnsigned<400> power(1);
  for (int k = 1; k <= coarse_power_count; ++k) {
    power.multiply_power_of_five(coarse_power_step);
    table[static_cast<std::size_t>(coarse_power_count + k)] =
        checked_entry(top_128_bits(power, exponent, 0), exponent, coarse_power_step * k);
  }
  BigUnsigned<400> reciprocal(1);
  reciprocal.shift_left(coarse_reciprocal_scale);
  constexpr std::uint32_t five_13 = 1'220'703'125;
  static_assert(coarse_power_step % 13 == 1);
  for (int k = 1; k <= coarse_power_count; ++k) {
    for (int i = 0; i < coarse_power_step / 13; ++i) reciprocal.divide_by(five_13);
    reciprocal.divide_by(5);
    table[static_cast<std::size_t>(coarse_power_count - k)] =
        checked_entry(top_128_bits(reciprocal, exponent, coarse_reciprocal_scale), exponent, -coarse_power_step * k);
  }
  return table;
}

constexpr std::array<Uint128, 2 * coarse_power_count + 1> coarse_power_of_five = make_coarse_table();

}  // namespace

const std::array<Uint128, 2 * power_table_max + 1> power_of_five_table = make_table();

ScaledPower composed_power_of_five(int q) {
  assert(q >= -power_of_five_max && q <= power_of_five_max);
  // k = q / step rounded to nearest (halves towards zero, so that k stays
  // within the coarse table at q = +-power_of_five_max): the rest is within
  // the fine table.
  const int half_step_below = power_table_max - 1;
  const int k = (q + (q < 0 ? -half_step_below : half_step_below)) / coarse_power_step;
  const int r = q - coarse_power_step * k;
  assert(k >= -coarse_power_count && k <= coarse_power_count && r >= -power_table_max && r <= power_table_max);
  const ScaledPower fine = scaled_power_of_five(r);
  const Uint256 product =
      multiply_128x128(coarse_power_of_five[static_cast<std::size_t>(k + coarse_power_count)], fine.significand);
  // Both factors are truncated by less than one unit: the product by less
  // than 2^129 units, 2 or 4 units after the normalization's shift, plus one
  // for the bits dropped.
  const bool top_bit = (product.word[3] >> 63) != 0;
  const unsigned shift = top_bit ? 0 : 1;
  Uint128 significand{product.word[2], product.word[3]};
  if (!top_bit)
    significand = {product.word[2] << 1 | product.word[1] >> 63, product.word[3] << 1 | product.word[2] >> 63};
  return {significand, power_of_five_exponent(coarse_power_step * k) + fine.exponent + 128 - static_cast<int>(shift),
          top_bit ? 3u : 5u};
}

}  // namespace keepvault::value_text
