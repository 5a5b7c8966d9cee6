#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "store/big_unsigned.h"
#include "store/nearest_ext80.h"
#include "store/powers_of_five.h"
#include "store/rounding_tail.h"
#include "store/value_text.h"
#include "store/value_text_grammar.h"
#include "store/wide_multiply.h"

namespace keepvault {
namespace {

// 10^4933 is beyond the largest finite ext80 (about 1.19E4932), 10^-4952
// below half the smallest subnormal (about 3.65E-4951).
constexpr int overflow_power = 4933;
constexpr int underflow_power = -4952;

// Room for the exact path: 16,640 bits hold 10^4933 (the overflow bound),
// 4950 digits, and 5^7000 with the 96 bits that the division adds. A store
// text of at most 2047 characters divides by 5^6998 at most.
using ParseBig = BigUnsigned<520>;
constexpr std::size_t exact_digits_max = 4950;
constexpr int exact_divisor_power_max = 7000;

// The mantissa's digits, integer and fraction part as one sequence.
class MantissaDigits {
 public:
  MantissaDigits(std::string_view integer, std::string_view fraction)
      : integer_(integer), fraction_(fraction) {}
  std::size_t size() const { return integer_.size() + fraction_.size(); }
  char operator[](std::size_t i) const {
    return i < integer_.size() ? integer_[i] : fraction_[i - integer_.size()];
  }

 private:
  std::string_view integer_;
  std::string_view fraction_;
};

// The text's value as significant digits times a power of ten.
struct DecimalValue {
  MantissaDigits digits;
  std::size_t first = 0;  // the first nonzero digit
  std::size_t count = 0;  // significant digits, up to the last nonzero one; 0 for zero
  int power_of_ten = 0;   // of the last significant digit
};

DecimalValue decimal_value(const ScannedText& scanned) {
  DecimalValue v{MantissaDigits(scanned.integer_digits, scanned.fraction_digits)};
  const std::size_t size = v.digits.size();
  while (v.first < size && v.digits[v.first] == '0') ++v.first;
  if (v.first == size) return v;
  std::size_t end = size;
  while (v.digits[end - 1] == '0') --end;
  v.count = end - v.first;
  v.power_of_ten = scanned.exponent - static_cast<int>(scanned.fraction_digits.size()) +
                   static_cast<int>(size - end);
  return v;
}

struct Truncated {
  std::uint64_t significand;  // top bit set
  int binary_exponent;
  Tail tail;
};

// value * 2^binary_exponent truncated to its top 64 bits, for a Uint192 or a
// BigUnsigned; value > 0.
template <class Wide>
Truncated top_64_bits(const Wide& value, int binary_exponent) {
  const auto length = static_cast<int>(value.bit_length());
  if (length <= 64) {
    return {value.bits_from(0) << (64 - length), binary_exponent - (64 - length), Tail::zero};
  }
  const auto drop = static_cast<unsigned>(length - 64);
  return {value.bits_from(drop), binary_exponent + static_cast<int>(drop), value.tail_below(drop)};
}

std::uint64_t significant_digits_as_word(const DecimalValue& v) {
  assert(v.count <= 19);
  std::uint64_t n = 0;
  for (std::size_t i = v.first; i < v.first + v.count; ++i) {
    n = n * 10 + static_cast<std::uint64_t>(v.digits[i] - '0');
  }
  return n;
}

// n * 10^-k for 1 <= k <= short_power_max by the scaled reciprocal of 5^k,
// when the product's error of less than n units cannot change the rounding.
std::optional<Truncated> divide_by_short_power(std::uint64_t n, unsigned k) {
  const Uint192 low = multiply_64x128(n, reciprocal_of_five[k]);
  const Uint192 high = add_64(low, n);  // the exact product lies strictly between
  const unsigned drop = low.bit_length() - 64;
  if (low.bits_from(drop - 1) != high.bits_from(drop - 1)) {
    // Too close to a rounding boundary; exact when 5^k divides n.
    if (k > word_power_max) return std::nullopt;
    const std::optional<std::uint64_t> quotient = exact_quotient_by_five_power(n, k);
    if (!quotient) return std::nullopt;
    return top_64_bits(Uint192{{*quotient, 0, 0}}, -static_cast<int>(k));
  }
  // Strictly inside one half unit: the tail is not zero and not a tie.
  const Tail tail = low.bit(drop - 1) ? Tail::above_half : Tail::below_half;
  const int exponent = static_cast<int>(drop) - 127 - static_cast<int>(power_of_five_bits(k)) -
                       static_cast<int>(k);
  return Truncated{low.bits_from(drop), exponent, tail};
}

// Up to 19 significant digits and a power of ten of at most short_power_max.
std::optional<Truncated> truncate_short(const DecimalValue& v) {
  if (v.count > 19 || v.power_of_ten > static_cast<int>(short_power_max) ||
      v.power_of_ten < -static_cast<int>(short_power_max)) {
    return std::nullopt;
  }
  const std::uint64_t n = significant_digits_as_word(v);
  if (v.power_of_ten >= 0) {
    const auto p = static_cast<unsigned>(v.power_of_ten);
    return top_64_bits(multiply_64x128(n, power_of_five[p]), v.power_of_ten);
  }
  return divide_by_short_power(n, static_cast<unsigned>(-v.power_of_ten));
}

ParseBig significant_digits_as_big(const DecimalValue& v) {
  ParseBig n;
  std::uint32_t chunk = 0;
  std::uint32_t chunk_scale = 1;
  for (std::size_t i = v.first; i < v.first + v.count; ++i) {
    chunk = chunk * 10 + static_cast<std::uint32_t>(v.digits[i] - '0');
    chunk_scale *= 10;
    if (chunk_scale == 1'000'000'000) {
      n.multiply_add(chunk_scale, chunk);
      chunk = 0;
      chunk_scale = 1;
    }
  }
  if (chunk_scale != 1) n.multiply_add(chunk_scale, chunk);
  return n;
}

// Up to exact_digits_max digits and any power of ten within the ext80 range
// (down to 10^-exact_divisor_power_max), exactly.
Truncated truncate_long(const DecimalValue& v) {
  ParseBig n = significant_digits_as_big(v);
  if (v.power_of_ten >= 0) {
    n.multiply_power_of_five(static_cast<unsigned>(v.power_of_ten));
    return top_64_bits(n, v.power_of_ten);
  }
  // n / 5^k * 2^-k: scale n or 5^k by a power of two so that the quotient
  // has 64 bits.
  const auto k = static_cast<unsigned>(-v.power_of_ten);
  ParseBig divisor(1);
  divisor.multiply_power_of_five(k);
  int scale = 63 - (static_cast<int>(n.bit_length()) - static_cast<int>(divisor.bit_length()));
  if (scale >= 0) {
    n.shift_left(static_cast<std::size_t>(scale));
  } else {
    divisor.shift_left(static_cast<std::size_t>(-scale));
  }
  ParseBig least_dividend = divisor;  // the dividend of the smallest 64-bit quotient
  least_dividend.shift_left(63);
  if (compare(n, least_dividend) < 0) {
    n.shift_left(1);
    ++scale;
  }
  const QuotientWithTail q = divide_to_word(n, divisor);
  return {q.quotient, -scale - static_cast<int>(k), q.tail};
}

constexpr ext80 signed_zero(bool negative) { return {0, static_cast<std::uint16_t>(negative ? 0x8000u : 0u)}; }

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
  const DecimalValue v = decimal_value(scanned);
  if (v.count == 0) return signed_zero(scanned.negative);
  // 10^(magnitude - 1) <= value < 10^magnitude
  const int magnitude = static_cast<int>(v.count) + v.power_of_ten;
  if (magnitude - 1 >= overflow_power) return std::nullopt;
  if (magnitude <= underflow_power) return signed_zero(scanned.negative);
  // Only a text far longer than a store text holds goes beyond the room of
  // the exact path; it gives no value rather than an inexact one.
  if (v.count > exact_digits_max || v.power_of_ten < -exact_divisor_power_max) return std::nullopt;
  const std::optional<Truncated> fast = truncate_short(v);
  const Truncated t = fast ? *fast : truncate_long(v);
  return nearest_ext80(scanned.negative, t.significand, t.binary_exponent, t.tail);
}

}  // namespace keepvault
