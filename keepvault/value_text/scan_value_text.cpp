/*
 * Finds where a number's significant digits begin and condenses a long mantissa into two words of
 * up to 19 digits each, plus a flag for a nonzero digit after them. Integer and fraction digits
 * pass in order through one lambda, whose running count decides where each goes.
 */
#include "value_text/scan_value_text.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <string_view>

namespace keepvault::value_text {

std::size_t leading_zero_count(std::string_view integer_digits, std::string_view fraction_digits) {
  const std::size_t in_integer = std::min(integer_digits.find_first_not_of('0'), integer_digits.size());
  if (in_integer != integer_digits.size()) return in_integer;
  return in_integer + std::min(fraction_digits.find_first_not_of('0'), fraction_digits.size());
}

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
      // An integer digit left out of leading_digits is worth a factor of ten: 21 significant
      // integer digits without an exponent give leading_power 2.
      if (!in_fraction) ++s.leading_power;
      if (s.following_count < word_digits_max) {
        s.following_digits = s.following_digits * 10 + digit_value(c);
        ++s.following_count;
      } else if (c != '0') {
        s.nonzero_beyond = true;
      }
      // Stays 0 if only zeros follow the first 19 digits, which then are the whole value.
      if (c != '0') s.digits_to_last_nonzero = seen + 1;
    }
    ++seen;
  };
  for (const char c : text.integer_digits) digit(c, false);
  for (const char c : text.fraction_digits) digit(c, true);
  return s;
}

}  // namespace keepvault::value_text
