#pragma once
// Random value texts in the grammar's form, of the kinds where reading goes
// wrong or is measured: short typical texts, what FormatValue writes, 17 and
// 40 digits, long mantissas, far and extreme exponents, the subnormal range
// and exact halfway points between neighbouring ext80 values.

#include <cstdint>
#include <random>
#include <string>

#include "tests/differential/value_text/value_generators.h"

namespace keepvault::differential {

class TextGenerator {
 public:
  explicit TextGenerator(std::uint64_t seed) : rng_(seed), values_(~seed) {}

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
  // At most 19 digits exactly halfway between two neighbouring ext80 values
  // (t * 5^q * 2^k written as (t * 2^k) E q, t odd, 2^64 < t * 5^q < 2^65),
  // or one unit of the last digit off.
  std::string short_halfway(char separator);
  // FormatValue's text of a small integer, a short decimal, a 15-digit
  // value or a random bit pattern, with separator as the mark.
  std::string written_by_format_value(char separator);
  // "%.16E" of a random bit pattern: the 17 digits that tell doubles apart.
  std::string seventeen_digits(char separator);
  // 40 significant digits around a separator, the exponent across the
  // double range and somewhat beyond.
  std::string forty_digits(char separator);
  // 1 to 25 digits, the exponent anywhere from below the smallest subnormal
  // to beyond the largest finite ext80.
  std::string far_exponent(char separator);

 private:
  int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  char digit() { return static_cast<char>('0' + uniform(0, 9)); }
  std::string digits(int count);
  std::string sign() { return std::string(uniform(0, 2) == 0 ? "-" : uniform(0, 3) == 0 ? "+" : ""); }
  std::string with_separator(std::string mantissa, int integer_digits, char separator);

  std::mt19937_64 rng_;
  ValueGenerator values_;
};

}  // namespace keepvault::differential
