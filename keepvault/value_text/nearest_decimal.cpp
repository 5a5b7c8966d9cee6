#include "value_text/nearest_decimal.h"

#include <bit>
#include <cassert>
#include <optional>

#include "value_text/scaled_product.h"

namespace keepvault::value_text {

Decimal18 nearest_18_digits(std::uint64_t significand, int binary_exponent) {
  assert(significand > 0 && significand < (std::uint64_t{1} << 53));
  assert(binary_exponent >= -1074 && binary_exponent <= 971);
  // floor(log2 value), then floor(log10 value) or one less: 78913 / 2^18 is
  // log10(2) closely enough for every exponent of a double.
  const int log2_value = binary_exponent + static_cast<int>(std::bit_width(significand)) - 1;
  int exponent = (log2_value * 78913) >> 18;
  // x = value * 10^s = significand * 5^s * 2^(binary_exponent + s), s = 17 - exponent:
  // in [10^17, 10^19), so that its integer part is the top bits of A above
  // the place 64 - a.exponent, 64 to 71.
  const auto scaled = [&] { return approximate_product(significand, 17 - exponent, binary_exponent + 17 - exponent); };
  Approximation a = scaled();
  if ((a.top >> -a.exponent) >= 10 * ten_to_17) {  // the estimate was one low
    ++exponent;
    a = scaled();
  }
  assert(a.exponent >= -7 && a.exponent <= 0);
  const std::optional<Truncation> t = truncate_at(a, static_cast<unsigned>(64 - a.exponent));
  return rounded_18_digits(
      t ? Scaled18{t->kept, t->tail} : scale_to_18_digits_exactly(significand, binary_exponent, exponent), exponent);
}

}  // namespace keepvault::value_text
