#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "store/nearest_ext80.h"
#include "store/parse_value_exact.h"
#include "store/scaled_product.h"
#include "store/value_text.h"
#include "store/value_text_grammar.h"
#include "store/wide_multiply.h"

namespace keepvault {
namespace {

// 10^4933 is beyond the largest finite ext80 (about 1.19E4932), 10^-4952
// below half the smallest subnormal (about 3.65E-4951).
constexpr int overflow_power = 4933;
constexpr int underflow_power = -4952;

// The fast step reads up to two words of digits: 38 of them hold 126 bits,
// more than the 64 of the significand and the error bound together.
constexpr std::size_t two_word_digits_max = 2 * word_digits_max;

constexpr ext80 signed_zero(bool negative) { return {0, static_cast<std::uint16_t>(negative ? 0x8000u : 0u)}; }

std::uint64_t digits_as_word(const DecimalValue& v, std::size_t from, std::size_t count) {
  std::uint64_t n = 0;
  for (std::size_t i = from; i < from + count; ++i) n = n * 10 + static_cast<std::uint64_t>(v.digits[i] - '0');
  return n;
}

constexpr std::uint64_t power_of_ten_word(std::size_t k) {
  std::uint64_t p = 1;
  for (; k > 0; --k) p *= 10;
  return p;
}

std::optional<ext80> parse_exactly(const ScannedText& scanned, const DecimalValue& v) {
  const Truncated t = truncate_exactly(v);
  return nearest_ext80(scanned.negative, t.significand, t.binary_exponent, t.tail);
}

// A text of more than word_digits_max significant digits (trailing zeros
// counted): the fast step on its first 38 significant digits, then the exact
// path.
std::optional<ext80> parse_long(const ScannedText& scanned) {
  const DecimalValue v = decimal_value(scanned);
  // 10^(magnitude - 1) <= value < 10^magnitude
  const int magnitude = static_cast<int>(v.count) + v.power_of_ten;
  if (magnitude - 1 >= overflow_power) return std::nullopt;
  if (magnitude <= underflow_power) return signed_zero(scanned.negative);
  // Only a text far longer than a store text holds goes beyond the room of
  // the exact path; it gives no value rather than an inexact one.
  if (v.count > exact_digits_max || v.power_of_ten < -exact_divisor_power_max) return std::nullopt;

  std::optional<Ext80Place> place;
  if (v.count <= word_digits_max) {  // the rest were zeros
    place = ext80_place(approximate_product(digits_as_word(v, v.first, v.count), v.power_of_ten, v.power_of_ten));
  } else {
    const std::size_t taken = v.count < two_word_digits_max ? v.count : two_word_digits_max;
    const std::size_t low_digits = taken - word_digits_max;
    const Uint128 high = multiply_64x64(digits_as_word(v, v.first, word_digits_max), power_of_ten_word(low_digits));
    const std::uint64_t low = digits_as_word(v, v.first + word_digits_max, low_digits);
    const Uint128 n{high.low + low, high.high + (high.low + low < low ? 1u : 0u)};
    // The last significant digit is not zero: past the digits taken, the
    // significand goes on.
    const bool truncated = v.count > taken;
    const int q = v.power_of_ten + static_cast<int>(v.count - taken);
    place = ext80_place(n.high == 0 ? approximate_product(n.low, q, q) : approximate_product(n, truncated, q, q));
  }
  if (place) return round_to_ext80(scanned.negative, *place);
  return parse_exactly(scanned, v);
}

}  // namespace

std::optional<ext80> ParseValue(std::string_view text, char mark) {
  const ScannedText scanned = scan_value_text(text, mark);
  switch (scanned.kind) {
    case ScannedText::Kind::invalid:
      return std::nullopt;
    case ScannedText::Kind::infinity:
      return ext80{std::uint64_t{1} << 63, static_cast<std::uint16_t>(scanned.negative ? 0xFFFFu : 0x7FFFu)};
    case ScannedText::Kind::nan:
      return ext80{std::uint64_t{3} << 62, 0x7FFF};
    case ScannedText::Kind::number:
      break;
  }
  if (scanned.significant_digits == 0) return signed_zero(scanned.negative);
  if (scanned.significant_digits <= word_digits_max) {
    const int magnitude = static_cast<int>(scanned.significant_digits) + scanned.leading_power;
    if (magnitude - 1 >= overflow_power) return std::nullopt;
    if (magnitude <= underflow_power) return signed_zero(scanned.negative);
    const int q = scanned.leading_power;
    if (const auto place = ext80_place(approximate_product(scanned.leading_digits, q, q))) {
      return round_to_ext80(scanned.negative, *place);
    }
    return parse_exactly(scanned, decimal_value(scanned));
  }
  return parse_long(scanned);
}

}  // namespace keepvault
