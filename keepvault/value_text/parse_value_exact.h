#pragma once
// The exact path of reading: all of the text's significant digits as one big
// integer, against a power of five. The fast step of ParseValue leaves it the
// ties and near-ties, and the texts whose value is subnormal near the end of
// the range.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "value_text/rounding_tail.h"
#include "value_text/scan_value_text.h"

namespace keepvault::value_text {

// Room of the exact path: 4950 significant digits and a divisor of 5^7000.
// A store text of at most 2047 characters divides by 5^6998 at most.
inline constexpr std::size_t exact_digits_max = 4950;
inline constexpr int exact_divisor_power_max = 7000;

// The mantissa's digits, integer and fraction part as one sequence.
class MantissaDigits {
 public:
  MantissaDigits(std::string_view integer, std::string_view fraction) : integer_(integer), fraction_(fraction) {}
  std::size_t size() const { return integer_.size() + fraction_.size(); }
  char operator[](std::size_t i) const { return i < integer_.size() ? integer_[i] : fraction_[i - integer_.size()]; }

 private:
  std::string_view integer_;
  std::string_view fraction_;
};

// The text's value as significant digits times a power of ten.
struct DecimalValue {
  MantissaDigits digits;
  std::size_t first = 0;  // the first nonzero digit
  std::size_t count = 0;  // significant digits, up to the last nonzero one; 0 for zero
  int power_of_ten = 0;   // of the last significant digit
};

DecimalValue decimal_value(const ScannedText& scanned);

struct Truncated {
  std::uint64_t significand;  // top bit set
  int binary_exponent;
  Tail tail;
};

// The value truncated to 64 bits, exactly. Precondition: 0 < v.count <=
// exact_digits_max, v.power_of_ten >= -exact_divisor_power_max, and the
// value is below 10^4933.
Truncated truncate_exactly(const DecimalValue& v);

}  // namespace keepvault::value_text
