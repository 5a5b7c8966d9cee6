/*
 * Works on printed decimal digits, so the expected text owes nothing to the scaling code under
 * test. reference_value_text takes its 18 digits from reference_18_digits, shortens them to 15 and
 * lays them out; reference_decimal_exponent stands apart and prints more digits.
 */
#include "tests/differential/value_text/format_reference.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace keepvault::differential {
namespace {

// Adds one to the decimal string's last digit; true when it carried out of
// the first digit (all nines became zeros).
bool increment(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return false;
    }
    *it = '0';
  }
  return true;
}

}  // namespace

ReferenceDigits reference_18_digits(double value) {
  char printed[64];
  std::snprintf(printed, sizeof printed, "%.17e", std::fabs(value));  // "d.ddddddddddddddddde+XX"
  // Offset 20 is just past the "e": one digit, the point and 17 digits fill 0 to 18.
  return {std::string(1, printed[0]) + std::string(printed + 2, 17), std::atoi(printed + 20)};
}

int reference_decimal_exponent(double value) {
  char printed[64];
  std::snprintf(printed, sizeof printed, "%.40e", std::fabs(value));
  return std::atoi(printed + 43);
}

std::string reference_value_text(double value, char mark) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Negative zero compares equal too, so it gets no sign.
  if (value == 0) return "0";
  const ReferenceDigits reference = reference_18_digits(value);
  const std::string& eighteen = reference.digits;
  int exponent = reference.exponent;

  std::string digits = eighteen.substr(0, 15);
  // Rounds half up on the sixteenth digit alone. After a carry out of fifteen nines the digits are
  // all zeros, so "1" with the next exponent replaces them.
  if (eighteen[15] >= '5' && increment(digits)) {
    digits = "1";
    ++exponent;
  }
  digits.erase(digits.find_last_not_of('0') + 1);

  std::string text = value < 0 ? "-" : "";
  // Exponent 14 still gives plain digits, so 1e14 is "100000000000000" but 1e15 is "1E15"; at -4,
  // 0.00012 gets three zeros after the mark.
  if (exponent >= -4 && exponent <= 14) {
    if (exponent < 0) {
      text += "0";
      text += mark;
      text += std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
      const auto integer_count = static_cast<std::size_t>(exponent + 1);
      if (digits.size() < integer_count) digits.append(integer_count - digits.size(), '0');
      text += digits.substr(0, integer_count);
      if (digits.size() > integer_count) {
        text += mark;
        text += digits.substr(integer_count);
      }
    }
  } else {
    text += digits.substr(0, 1);
    if (digits.size() > 1) {
      text += mark;
      text += digits.substr(1);
    }
    text += "E" + std::to_string(exponent);
  }
  return text;
}

}  // namespace keepvault::differential
