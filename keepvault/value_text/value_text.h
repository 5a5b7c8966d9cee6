#pragma once
// The text in which a bank file holds each value, in both directions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ext80/ext80.h"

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
std::optional<ext80::Ext80> ParseValue(std::string_view text, char mark);

// Whether the text has the form ParseValue reads, from the same scan: a text
// of that form to which ParseValue gives no value lies beyond the ext80 range
// (or, thousands of digits long, beyond the room of its exact reading).
bool has_value_text_form(std::string_view text, char mark);

}  // namespace keepvault::value_text
