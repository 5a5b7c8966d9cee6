#pragma once
// The text in which a bank file holds each value, in both directions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ext80/ext80.h"
#include "value_text/nearest_ext80.h"
#include "value_text/parse_value_fast.h"
#include "value_text/scan_value_text.h"

namespace keepvault::value_text {

// The longest text FormatValue writes, e.g. "-2.52275394624764E-223".
inline constexpr std::size_t value_text_max = 22;

struct ValueText {
  char chars[value_text_max];
  std::uint8_t size;
  std::string_view view() const { return {chars, size}; }
};

// The text of a double: 15 significant digits in general notation, "INF",
// "-INF" or "NAN" for the special values. mark is the decimal separator.
// Integer code only: it neither reads nor changes the floating-point
// environment.
ValueText FormatValue(double value, char mark);

// The ext80 nearest to the text (ties to even), or no value for a text that
// is not a number or lies beyond the ext80 range. Reads mark, "." and "," as
// the decimal separator, and "INF", "-INF" and "NAN", so that every text
// FormatValue writes, under any mark, reads back.
inline std::optional<ext80::Ext80> ParseValue(std::string_view text, char mark);

// Whether the text has the form ParseValue reads, from the same scan: a text
// of that form to which ParseValue gives no value lies beyond the ext80 range
// (or, thousands of digits long, beyond the room of its exact reading).
bool has_value_text_form(std::string_view text, char mark);

// ParseValue's texts beyond its common path, out of line (parse_value.cpp):
// every text, by the whole procedure; and a nonzero value of at most 19
// digits whose power of ten lies beyond the table, from its digits and power.
std::optional<ext80::Ext80> parse_any_value(std::string_view text, char mark);
std::optional<ext80::Ext80> parse_far_value(std::uint64_t digits, int q, std::uint16_t sign, std::string_view text,
                                            char mark);

// Inline, so that each caller reads the common texts without a call, as a
// header-only reader would; flattened, so that the helpers of the common path
// come inline with it whatever the caller's own inlining leaves room for.
[[gnu::always_inline, gnu::flatten]] inline std::optional<ext80::Ext80> ParseValue(std::string_view text, char mark) {
  // Most texts have at most 19 digits: zero, an integer of one word or a
  // short decimal fraction, read exactly, or a power of ten in the table,
  // which keeps the value far inside the normal range and which the fast step
  // decides nearly always. Each way rounds on its own, so that no partial
  // result passes between them through memory.
  const ScannedText scanned = scan_value_text(text, mark);
  const std::uint16_t sign = ext80_sign(scanned.negative);
  if (scanned.kind == ScannedText::Kind::number && scanned.mantissa_digits() <= word_digits_max) {
    if (scanned.digits == 0) return ext80::Ext80{0, sign};
    const int q = scanned.digits_power;
    if (q < 0 && q >= -quotient_power_max) return nearest_quotient_ext80(scanned.digits, -q, sign);
    if (const std::optional<TruncatedExt80> integer = word_integer_ext80(scanned.digits, q)) {
      return round_to_ext80(sign, *integer);
    }
    if (q < -power_table_max || q > power_table_max) return parse_far_value(scanned.digits, q, sign, text, mark);
    const std::optional<TruncatedExt80> truncated = truncated_normal_ext80(approximate_product(scanned.digits, q, q));
    if (truncated) return round_to_ext80(sign, *truncated);
  }
  return parse_any_value(text, mark);
}

}  // namespace keepvault::value_text
