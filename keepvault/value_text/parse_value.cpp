#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "value_text/nearest_ext80.h"
#include "value_text/parse_value_exact.h"
#include "value_text/parse_value_fast.h"
#include "value_text/value_text.h"
#include "value_text/value_text_grammar.h"

namespace keepvault {
namespace {

// 10^4933 is beyond the largest finite ext80 (about 1.19E4932), 10^-4952
// below half the smallest subnormal (about 3.65E-4951).
constexpr int overflow_power = 4933;
constexpr int underflow_power = -4952;

constexpr ext80 signed_zero(bool negative) { return {0, static_cast<std::uint16_t>(negative ? 0x8000u : 0u)}; }

enum class Range { within, beyond_largest, below_smallest, beyond_room };

Range range_of(const ScannedText& s) {
  // 10^(magnitude - 1) <= value < 10^magnitude
  const auto leading_count =
      static_cast<int>(s.significant_digits < word_digits_max ? s.significant_digits : word_digits_max);
  const int magnitude = leading_count + s.leading_power;
  if (magnitude - 1 >= overflow_power) return Range::beyond_largest;
  if (magnitude <= underflow_power) return Range::below_smallest;
  // Only a text far longer than a store text holds goes beyond the room of
  // the exact path; it gives no value rather than an inexact one.
  if (s.up_to_last_nonzero != 0) {
    const int last_place = s.exponent - static_cast<int>(s.fraction_digits.size());
    const int last_nonzero_power = last_place + static_cast<int>(s.significant_digits - s.up_to_last_nonzero);
    if (s.up_to_last_nonzero > exact_digits_max || last_nonzero_power < -exact_divisor_power_max) {
      return Range::beyond_room;
    }
  }
  return Range::within;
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
  switch (range_of(scanned)) {
    case Range::beyond_largest:
    case Range::beyond_room:
      return std::nullopt;
    case Range::below_smallest:
      return signed_zero(scanned.negative);
    case Range::within:
      break;
  }
  if (const std::optional<Ext80Place> place = fast_ext80_place(scanned))
    return round_to_ext80(scanned.negative, *place);
  const Truncated t = truncate_exactly(decimal_value(scanned));
  return nearest_ext80(scanned.negative, t.significand, t.binary_exponent, t.tail);
}

bool has_value_text_form(std::string_view text, char mark) {
  return scan_value_text(text, mark).kind != ScannedText::Kind::invalid;
}

}  // namespace keepvault
