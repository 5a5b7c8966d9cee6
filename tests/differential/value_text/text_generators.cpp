/*
 * Composes random decimal texts from a sign, a digit string, a separator put in by with_separator,
 * and an exponent. Where the separator's place is random but the size of the value matters, the
 * exponent is corrected by the digits before or after the separator, so that moving it leaves the
 * value alone. Draws come from rng_, except for the doubles that values_ makes with its own
 * engine. Both engines keep their state between calls, so a text depends on the seed and on the
 * calls made before it.
 */
#include "tests/differential/value_text/text_generators.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "tests/support/decimal_integer.h"
#include "value_text/value_text.h"

namespace keepvault::differential {

std::string TextGenerator::digits(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += digit();
  return s;
}

// The mantissa with the separator after integer_digits of its digits (none
// when that is its length or more).
std::string TextGenerator::with_separator(std::string mantissa, int integer_digits, char separator) {
  const int length = static_cast<int>(mantissa.size());
  // near_halfway may pass a negative count when the value is far below 1; it becomes 0 and the
  // separator leads the text.
  integer_digits = std::clamp(integer_digits, 0, length);
  if (integer_digits < length) mantissa.insert(static_cast<std::size_t>(integer_digits), 1, separator);
  return mantissa;
}

std::string TextGenerator::short_text(char separator) {
  const bool with_exponent = uniform(0, 1) == 0;
  const int count = uniform(1, with_exponent ? 15 : 19);
  std::string text = std::string(uniform(0, 9) == 0 ? " " : "") + sign();
  text += with_separator(digits(count), uniform(0, count), separator);
  if (with_exponent) {
    text += uniform(0, 1) == 0 ? "E" : "e";
    const int exponent = uniform(-30, 30);
    if (exponent < 0) {
      text += "-";
    } else if (uniform(0, 2) == 0) {
      text += "+";
    }
    text += std::to_string(exponent < 0 ? -exponent : exponent);
  }
  if (uniform(0, 9) == 0) text += " ";
  return text;
}

std::string TextGenerator::long_mantissa(char separator) {
  const int count = uniform(20, 2030);
  std::string mantissa;
  switch (uniform(0, 3)) {
    case 0:  // many leading zeros before the significant digits
      mantissa = std::string(static_cast<std::size_t>(count / 2), '0') + digits(count - count / 2);
      break;
    case 1:  // two digits far apart: the sticky part lies at the very end
      mantissa = std::string(1, digit()) + std::string(static_cast<std::size_t>(count - 2), '0') + digit();
      break;
    default:
      mantissa = digits(count);
  }
  const int integer_digits = uniform(0, count);
  const int magnitude = uniform(-4960, 4940);  // about where the leading digit lands
  // Taking integer_digits off makes the size independent of the separator: with magnitude 1000 and
  // 300 digits before it the exponent is 700, and the first digit stands for 10^999.
  int exponent = magnitude - integer_digits;
  if (uniform(0, 3) == 0) exponent = uniform(-40, 40);
  // The difference can reach -4960 - 2030 = -6990, beyond the four-digit exponents that the form
  // allows.
  exponent = std::clamp(exponent, -4999, 4999);
  return sign() + with_separator(mantissa, integer_digits, separator) + "E" + std::to_string(exponent);
}

std::string TextGenerator::extreme_exponent(char separator) {
  const int count = uniform(1, 25);
  static constexpr int anchors[] = {4931, 4932, 4933, 4999, -4999, -4931, -4932, -4950, -4951, -4952};
  int exponent = anchors[uniform(0, 9)] + uniform(-3, 3);
  if (uniform(0, 1) == 0) exponent = uniform(-4955, -4928);  // the subnormal range
  // An anchor of 4999 plus 3 would leave the form, so it is cut back to 4999.
  exponent = std::clamp(exponent, -4999, 4999);
  return sign() + with_separator(digits(count), 1, separator) + "E" + std::to_string(exponent);
}

std::string TextGenerator::near_halfway(char separator) {
  // halfway = (2 * significand + 1) * 2^(q - 1) for a 64-bit significand:
  // exactly digits * 10^power_of_ten with the digits below.
  const std::uint64_t significand = rng_() | (std::uint64_t{1} << 63);
  const int q = uniform(0, 19) == 0 ? uniform(-1900, 6000) : uniform(-150, 150);
  test::DecimalInteger halfway(significand);
  halfway.multiply(2);
  halfway.add_one();
  int power_of_ten = 0;
  if (q - 1 >= 0) {
    halfway.multiply_power(2, 29, q - 1);
  } else {
    // A negative power of two becomes a decimal integer through 2^-n = 5^n * 10^-n: for q = -1 the
    // factor 2^-2 is 25 * 10^-2. The digits stay exact and power_of_ten carries the rest.
    halfway.multiply_power(5, 13, 1 - q);
    power_of_ten = q - 1;
  }
  std::string mantissa = halfway.text();
  const int extra = uniform(1, 5);
  switch (uniform(0, 2)) {
    case 0:  // a trace below: one less, followed by nines
      // With extra = 2, "125" becomes "12499" and the power drops by 2: 124.99, just below 125.
      mantissa = test::decrement(mantissa) + std::string(static_cast<std::size_t>(extra), '9');
      power_of_ten -= extra;
      break;
    case 1:  // a trace above: followed by zeros and a one
      // With extra = 3, "125" becomes "125001" and the power drops by 3: 125.001, just above 125.
      mantissa += std::string(static_cast<std::size_t>(extra - 1), '0') + "1";
      power_of_ten -= extra;
      break;
    default:
      break;
  }
  const int length = static_cast<int>(mantissa.size());
  // The first choice puts the separator where the value needs no exponent, if that place lies
  // within the digits: length 5 and power -2 give 3 digits before it and exponent 0.
  const int integer_digits = uniform(0, 1) == 0 ? length + power_of_ten : uniform(1, length);
  // The clamp must match the one in with_separator, or the exponent would count digits that are
  // not after the separator. Length 5 and power -8 ask for -3 digits; clamped to 0, the exponent
  // is -8 + 5 = -3.
  const int exponent = power_of_ten + (length - std::clamp(integer_digits, 0, length));
  std::string text = sign() + with_separator(mantissa, integer_digits, separator);
  if (exponent != 0) text += "E" + std::to_string(exponent);
  return text;
}

std::string TextGenerator::short_halfway(char separator) {
  const int q = uniform(1, 27);  // 5^27 < 2^64
  std::uint64_t five_q = 1;
  for (int i = 0; i < q; ++i) five_q *= 5;
  // t * 5^q in (2^64, 2^65): t from ceil(2^64 / 5^q) to floor((2^65 - 1) / 5^q)
  const std::uint64_t two_64_over = ~std::uint64_t{0} / five_q;  // floor((2^64 - 1) / 5^q)
  // 5^q is odd and above 1, so it never divides 2^64, and the floor plus one is the ceiling. For q
  // = 27 the floor is 2 and least is 3.
  const std::uint64_t least = two_64_over + 1;
  const std::uint64_t most = two_64_over * 2 + 1;  // floor((2^65 - 1) / 5^q) or one more
  std::uint64_t t = std::uniform_int_distribution<std::uint64_t>(least, most - 1)(rng_) | 1;
  // n = t * 2^k below 10^19
  std::uint64_t n = t;
  // Doubling changes the binary exponent alone, so a halfway point remains one. Stopping at 5 *
  // 10^18 keeps n below 10^19, thus at most 19 digits and no overflow.
  for (int k = uniform(0, 40); k > 0 && n < 5'000'000'000'000'000'000ull; --k) n <<= 1;
  switch (uniform(0, 3)) {
    case 0:
      --n;
      break;
    case 1:
      ++n;
      break;
    default:
      break;
  }
  const std::string digits = std::to_string(n);
  const int length = static_cast<int>(digits.size());
  const int integer_digits = uniform(1, length);
  // The exponent makes up for the digits after the separator: n = 12345 with q = 3 and two integer
  // digits is "12.345E6".
  return sign() + with_separator(digits, integer_digits, separator) + "E" + std::to_string(q + length - integer_digits);
}

std::string TextGenerator::written_by_format_value(char separator) {
  double value = 0;
  switch (uniform(0, 3)) {
    case 0:
      value = values_.small_integer();
      break;
    case 1:
      value = values_.short_decimal();
      break;
    case 2:
      value = values_.fifteen_digits();
      break;
    default:
      value = values_.random_bits();
      break;
  }
  // The view is copied within this expression, while the FormatValue result that it comes from
  // still exists.
  return std::string(value_text::FormatValue(value, separator).view());
}

std::string TextGenerator::seventeen_digits(char separator) {
  char text[40];
  // The longest text, such as "-1.2345678901234567E-308", has 24 characters. random_bits gives
  // finite values only, so no word for infinity or NaN appears here.
  std::snprintf(text, sizeof text, "%.16E", values_.random_bits());
  std::string s(text);
  std::replace(s.begin(), s.end(), '.', separator);
  return s;
}

std::string TextGenerator::forty_digits(char separator) {
  const std::string mantissa = std::string(1, static_cast<char>('1' + uniform(0, 8))) + digits(39);
  // The same number is taken off the exponent below, so the first digit's place follows from the
  // -400 to 400 draw alone.
  const int integer_digits = uniform(0, 40);
  return sign() + with_separator(mantissa, integer_digits, separator) + "E" +
         std::to_string(uniform(-400, 400) - integer_digits);
}

std::string TextGenerator::far_exponent(char separator) {
  const int count = uniform(1, 25);
  const int magnitude = uniform(-4955, 4935);  // where the leading digit lands
  // The first digit is never zero and stands alone before the separator, so the exponent is
  // exactly its place. With count = 1 no separator is written.
  return sign() +
         with_separator(std::string(1, static_cast<char>('1' + uniform(0, 8))) + digits(count - 1), 1, separator) +
         "E" + std::to_string(magnitude);
}

}  // namespace keepvault::differential
