/*
 * Makes random doubles by converting integers, by reading decimal strings with strtod, or by
 * building the bits or a scaled integer directly. The strings hold no decimal mark, so the locale
 * has no say in how strtod reads them. Every draw advances the one rng_, so a value depends on the
 * seed and on all calls before it.
 */
#include "tests/differential/value_text/value_generators.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>

namespace keepvault::differential {
namespace {

// Holds up to s = 27; 5^28 would overflow 64 bits.
std::uint64_t power_of_five(int s) {
  std::uint64_t p = 1;
  for (int i = 0; i < s; ++i) p *= 5;
  return p;
}

}  // namespace

double ValueGenerator::small_integer() {
  const int digits = uniform(1, 9);
  std::int64_t limit = 1;
  for (int i = 0; i < digits; ++i) limit *= 10;
  // Zero can be drawn, and the sign then makes it -0.0 half the time.
  return signed_value(static_cast<double>(std::uniform_int_distribution<std::int64_t>(0, limit - 1)(rng_)));
}

double ValueGenerator::short_decimal() {
  const std::string text = std::to_string(uniform(1, 999)) + "E" + std::to_string(uniform(-30, 30));
  return signed_value(std::strtod(text.c_str(), nullptr));
}

double ValueGenerator::fifteen_digits() {
  std::string text =
      std::to_string(std::uniform_int_distribution<std::int64_t>(100'000'000'000'000, 999'999'999'999'999)(rng_));
  text += "E" + std::to_string(uniform(-338, 294));  // 1E-324 to 1E309 (infinity) and beyond
  // At the ends strtod gives zero or infinity, so callers must not count on a finite nonzero
  // value.
  return signed_value(std::strtod(text.c_str(), nullptr));
}

double ValueGenerator::random_bits() {
  double v;
  // Drawn again while the exponent field is all ones, one pattern in 2048; subnormals and both
  // zeros pass.
  do v = std::bit_cast<double>(rng_());
  while (!std::isfinite(v));
  return v;
}

// Rests on t / 2^(s + 1) = (t * 5^s / 2) / 10^s. For t = 5 and s = 25 the bracket is
// 745058059692382812.5: 18 digits and exactly a half.
double ValueGenerator::near_eighteen_digit_halfway() {
  const int s = uniform(1, 26);  // 5^26 < 2 * 10^18
  const std::uint64_t five_s = power_of_five(s);
  const std::uint64_t least = (2 * 100'000'000'000'000'000ull + five_s - 1) / five_s;
  std::uint64_t most = (2 * 1'000'000'000'000'000'000ull - 1) / five_s;
  if (most >= std::uint64_t{1} << 53) most = (std::uint64_t{1} << 53) - 1;
  std::uint64_t t = std::uniform_int_distribution<std::uint64_t>(least, most)(rng_) | 1;
  // Setting the low bit can step past an even most; going back by 2 keeps t odd. With s = 25, most
  // is 6, so a drawn 6 becomes 7 and then 5.
  if (t > most) t -= 2;
  const int room = 52 - static_cast<int>(std::bit_width(t));  // for delta up to 2 * 2^j
  if (room < 1 || uniform(0, 3) == 0) return signed_value(std::ldexp(static_cast<double>(t), -(s + 1)));
  const int j = uniform(1, room);
  const int delta = uniform(0, 1) == 0 ? -uniform(1, 3) : uniform(1, 3);
  const std::uint64_t m = (t << j) + static_cast<std::uint64_t>(static_cast<std::int64_t>(delta));
  return signed_value(std::ldexp(static_cast<double>(m), -(s + 1 + j)));
}

std::string ValueGenerator::digits(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>('0' + uniform(0, 9));
  return s;
}

double ValueGenerator::near_shortening_boundary() {
  static constexpr const char* tails[] = {"5", "49", "499", "4999", "49999", "50001", "5001", "9999", "0001", ""};
  std::string text(1, static_cast<char>('1' + uniform(0, 8)));
  if (uniform(0, 1) == 0) {
    text += digits(uniform(0, 18));
  } else {
    text += digits(14);
    // The tail starts at the 16th digit; the empty one leaves exactly 15 digits.
    text += tails[uniform(0, 9)];
  }
  text += "e" + std::to_string(uniform(-330, 310));
  return signed_value(std::strtod(text.c_str(), nullptr));
}

}  // namespace keepvault::differential
