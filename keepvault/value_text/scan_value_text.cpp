#include "value_text/scan_value_text.h"

#include <cassert>

namespace keepvault::value_text {

LongMantissa read_long_mantissa(const ScannedText& text) {
  assert(text.significant_digits > word_digits_max);
  LongMantissa s;
  s.leading_power = text.exponent;
  std::size_t seen = 0;  // significant digits so far
  const auto digit = [&](char c, bool in_fraction) {
    if (seen == 0 && c == '0') {
      if (in_fraction) --s.leading_power;
      return;
    }
    if (seen < word_digits_max) {
      s.leading_digits = s.leading_digits * 10 + digit_value(c);
      if (in_fraction) --s.leading_power;
    } else {
      if (!in_fraction) ++s.leading_power;
      if (s.following_count < word_digits_max) {
        s.following_digits = s.following_digits * 10 + digit_value(c);
        ++s.following_count;
      } else if (c != '0') {
        s.nonzero_beyond = true;
      }
      if (c != '0') s.digits_to_last_nonzero = seen + 1;
    }
    ++seen;
  };
  for (const char c : text.integer_digits) digit(c, false);
  for (const char c : text.fraction_digits) digit(c, true);
  return s;
}

}  // namespace keepvault::value_text
