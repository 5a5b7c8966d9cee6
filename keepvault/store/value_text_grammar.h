#pragma once
// The form of a stored value text, checked character by character: what the
// text says, before any arithmetic.

#include <string_view>

namespace keepvault {

struct ScannedText {
  enum class Kind : unsigned char { invalid, number, infinity, nan };
  Kind kind = Kind::invalid;
  bool negative = false;
  std::string_view integer_digits;   // the mantissa's digits before the separator
  std::string_view fraction_digits;  // and after it
  int exponent = 0;                  // with its sign; |exponent| <= 4999
};

// Spaces (code 32 only), an optional sign, digits with at most one decimal
// separator (mark, "." or ","), at least one digit or the separator, an
// optional exponent ("E" or "e", an optional sign, digits taken while its
// magnitude is below 500), spaces, the end. Also the words "INF", "-INF" and
// "NAN" between spaces.
ScannedText scan_value_text(std::string_view text, char mark);

}  // namespace keepvault
