#pragma once
// The form of a stored value text, checked character by character, and its
// leading digits as a number: what the text says, before any scaling.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "value_text/powers_of_ten.h"

namespace keepvault {

struct ScannedText {
  enum class Kind : unsigned char { invalid, number, infinity, nan };
  Kind kind = Kind::invalid;
  bool negative = false;
  std::string_view integer_digits;   // the mantissa's digits before the separator
  std::string_view fraction_digits;  // and after it
  int exponent = 0;                  // with its sign; |exponent| <= 4999
  // The mantissa's digits from its first nonzero one to its end (trailing
  // zeros counted); 0 for a zero.
  std::size_t significant_digits = 0;
  // The first min(significant_digits, word_digits_max) of them as a number,
  // and the power of ten of the last of them (the exponent included): the
  // value is leading_digits * 10^leading_power when significant_digits <=
  // word_digits_max.
  std::uint64_t leading_digits = 0;
  int leading_power = 0;
  // Past the first word_digits_max: the next up to word_digits_max digits as
  // a number, whether a nonzero digit follows them, and the count of the
  // significant digits up to the last nonzero one among all these (0 when
  // they are all zeros).
  std::uint64_t following_digits = 0;
  unsigned following_count = 0;
  bool nonzero_beyond = false;
  std::size_t up_to_last_nonzero = 0;
};

// Spaces (code 32 only), an optional sign, digits with at most one decimal
// separator (mark, "." or ","), at least one digit or the separator, an
// optional exponent ("E" or "e", an optional sign, digits taken while its
// magnitude is below 500), spaces, the end. Also the words "INF", "-INF" and
// "NAN" between spaces.
ScannedText scan_value_text(std::string_view text, char mark);

}  // namespace keepvault
