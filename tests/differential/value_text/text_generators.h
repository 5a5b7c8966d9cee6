#pragma once
// Random value texts in the grammar's form, of the kinds where reading goes
// wrong: short typical texts, long mantissas, extreme exponents, the subnormal
// range and exact halfway points between neighbouring ext80 values.

#include <cstdint>
#include <random>
#include <string>

namespace keepvault::differential {

class TextGenerator {
 public:
  explicit TextGenerator(std::uint64_t seed) : rng_(seed) {}

  // A decimal for strtod: 1 to 19 digits, or 15 digits followed by a tail
  // that puts the 16th to 19th digits at the shortening's rounding boundary
  // ("5", "4999", "50001" ...), with an exponent across the double range.
  std::string decimal_near_shortening_boundary();
  // Up to 22 characters: sign, up to 19 digits around a separator, an
  // optional short exponent, sometimes spaces around.
  std::string short_text(char separator);
  // 20 to 2040 digits, sometimes mostly zeros, with an exponent that keeps
  // the value near the ext80 range.
  std::string long_mantissa(char separator);
  // A few digits with an exponent near the ends of the range or of the
  // grammar (up to 4999), the subnormal range included.
  std::string extreme_exponent(char separator);
  // The exact decimal of a point halfway between two neighbouring ext80
  // values, or the same a trace below or above it.
  std::string near_halfway(char separator);

 private:
  int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  char digit() { return static_cast<char>('0' + uniform(0, 9)); }
  std::string digits(int count);
  std::string sign() { return std::string(uniform(0, 2) == 0 ? "-" : uniform(0, 3) == 0 ? "+" : ""); }
  std::string with_separator(std::string mantissa, int integer_digits, char separator);

  std::mt19937_64 rng_;
};

}  // namespace keepvault::differential
