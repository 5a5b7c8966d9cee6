#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "value_text/nearest_ext80.h"
#include "value_text/parse_value_exact.h"
#include "value_text/parse_value_fast.h"
#include "value_text/scan_value_text.h"
#include "value_text/value_text.h"

namespace keepvault::value_text {
namespace {

// 10^4933 is beyond the largest finite ext80 (about 1.19E4932), 10^-4952
// below half the smallest subnormal (about 3.65E-4951).
constexpr int overflow_power = 4933;
constexpr int underflow_power = -4952;

constexpr ext80::Ext80 signed_zero(bool negative) { return {0, static_cast<std::uint16_t>(negative ? 0x8000u : 0u)}; }

enum class Range { within, beyond_largest, below_smallest, beyond_room };

// Where a value of `count` significant digits, the last worth 10^last_power,
// lies: 10^(magnitude - 1) <= value < 10^magnitude.
Range range_of(std::size_t count, int last_power) {
  const int magnitude = static_cast<int>(count) + last_power;
  if (magnitude - 1 >= overflow_power) return Range::beyond_largest;
  if (magnitude <= underflow_power) return Range::below_smallest;
  return Range::within;
}

// The same for a long mantissa, whose leading digits tell its magnitude.
// Only a text far longer than a store text holds goes beyond the room of
// the exact path; it gives no value rather than an inexact one.
Range range_of(const ScannedText& s, const LongMantissa& m) {
  const Range range = range_of(word_digits_max, m.leading_power);
  if (range != Range::within || m.digits_to_last_nonzero == 0) return range;
  const int last_digit_power = s.exponent - static_cast<int>(s.fraction_digits.size());
  const int last_nonzero_power = last_digit_power + static_cast<int>(s.significant_digits - m.digits_to_last_nonzero);
  if (m.digits_to_last_nonzero > exact_digits_max || last_nonzero_power < -exact_divisor_power_max) {
    return Range::beyond_room;
  }
  return Range::within;
}

}  // namespace

// Out of line, so that the common texts that ParseValue reads itself keep a
// small frame.
[[gnu::noinline]] std::optional<ext80::Ext80> parse_any_value(std::string_view text, char mark) {
  const ScannedText scanned = scan_value_text(text, mark);
  const std::uint16_t sign = ext80_sign(scanned.negative);
  switch (scanned.kind) {
    case ScannedText::Kind::invalid:
      return std::nullopt;
    case ScannedText::Kind::infinity:
      return ext80::Ext80{std::uint64_t{1} << 63, static_cast<std::uint16_t>(scanned.negative ? 0xFFFFu : 0x7FFFu)};
    case ScannedText::Kind::nan:
      return ext80::Ext80{std::uint64_t{3} << 62, 0x7FFF};
    case ScannedText::Kind::number:
      break;
  }
  if (scanned.significant_digits == 0) return signed_zero(scanned.negative);
  const bool long_mantissa = scanned.significant_digits > word_digits_max;
  const LongMantissa m = long_mantissa ? read_long_mantissa(scanned) : LongMantissa{};
  switch (long_mantissa ? range_of(scanned, m) : range_of(scanned.significant_digits, scanned.digits_power)) {
    case Range::beyond_largest:
    case Range::beyond_room:
      return std::nullopt;
    case Range::below_smallest:
      return signed_zero(scanned.negative);
    case Range::within:
      break;
  }
  const std::optional<TruncatedExt80> truncated =
      long_mantissa ? fast_truncated_ext80(m) : fast_truncated_ext80(scanned.digits, scanned.digits_power);
  if (truncated) return round_to_ext80(sign, *truncated);
  const Truncated t = truncate_exactly(decimal_value(scanned));
  return nearest_ext80(scanned.negative, t.significand, t.binary_exponent, t.tail);
}

// It may lie beyond the range or among the subnormals. Its digits and power
// as the common path has them, so that only a text that the fast step leaves
// open is read again.
std::optional<ext80::Ext80> parse_far_value(std::uint64_t digits, int q, std::uint16_t sign, std::string_view text,
                                            char mark) {
  switch (range_of(decimal_length(digits), q)) {
    case Range::beyond_largest:
    case Range::beyond_room:
      return std::nullopt;
    case Range::below_smallest:
      return ext80::Ext80{0, sign};
    case Range::within:
      break;
  }
  if (const std::optional<TruncatedExt80> truncated = fast_truncated_ext80(digits, q)) {
    return round_to_ext80(sign, *truncated);
  }
  return parse_any_value(text, mark);
}

bool has_value_text_form(std::string_view text, char mark) {
  return scan_value_text(text, mark).kind != ScannedText::Kind::invalid;
}

}  // namespace keepvault::value_text
