#pragma once
// The value text of a double, written out on strings from glibc's exact
// "%.17e": 18 correctly rounded digits, then the 15-digit shortening and the
// notation rules applied character by character.

#include <string>

namespace keepvault::differential {

// glibc's 18 significant digits of |value| (finite, not zero), correctly
// rounded, and the decimal exponent of the first.
struct ReferenceDigits {
  std::string digits;
  int exponent;
};
ReferenceDigits reference_18_digits(double value);

// floor(log10 |value|) from glibc's 41 digits, which no double is close
// enough to a power of ten to round across.
int reference_decimal_exponent(double value);

std::string reference_value_text(double value, char mark);

}  // namespace keepvault::differential
