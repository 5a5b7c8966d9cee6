#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "ext80/double_bits.h"
#include "value_text/nearest_decimal.h"
#include "value_text/powers_of_ten.h"
#include "value_text/value_text.h"
#include "value_text/wide_multiply.h"

namespace keepvault::value_text {
namespace {

static_assert(std::endian::native == std::endian::little, "the digits are made and stored as little-endian words");

// floor(n / divisor) = floor(n * multiplier / 2^(64 + shift)) for every
// n < 2^bits, with multiplier = ceil(2^(64 + shift) / divisor), when
// multiplier * divisor - 2^(64 + shift) <= 2^(64 + shift - bits)
// (Granlund and Montgomery): a product in place of a division, which the
// i686 build does not have for 64 bits.
struct DivisionByConstant {
  std::uint64_t multiplier;
  unsigned shift;
  unsigned bits;

  constexpr std::uint64_t quotient(std::uint64_t n) const {
    assert(n >> bits == 0);
    return multiply_64x64(n, multiplier).high >> shift;
  }
};

consteval DivisionByConstant division_by(std::uint64_t divisor, unsigned bits) {
  // floor(2^k / divisor) and 2^k mod divisor, one bit of k at a time.
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 1;
  for (unsigned k = 1; k < 128; ++k) {
    if ((quotient >> 63) != 0) break;  // the multiplier would not fit a word
    quotient <<= 1;
    remainder <<= 1;
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1;
    }
    if (k >= 64 && k >= bits) {
      const std::uint64_t excess = remainder == 0 ? 0 : divisor - remainder;  // multiplier * divisor - 2^k
      const std::uint64_t multiplier = quotient + (remainder == 0 ? 0 : 1);
      if (multiplier != 0 && k - bits < 64 && excess <= (std::uint64_t{1} << (k - bits))) {
        return {multiplier, k - 64, bits};
      }
    }
  }
  throw "no multiplier of one word";
}

// Both hold for the ranges below: 10^18 + 500 < 2^60, 10^16 < 2^54.
constexpr DivisionByConstant by_thousand = division_by(1000, 60);
constexpr DivisionByConstant by_ten_to_8 = division_by(100'000'000, 54);

inline constexpr std::uint64_t ten_to_14 = 100'000'000'000'000;
inline constexpr std::uint64_t ascii_zeros = 0x3030'3030'3030'3030;

// Sixteen characters in two words, the first in the lowest byte of low:
// stored as they are, they are the text.
struct Chars16 {
  std::uint64_t low;
  std::uint64_t high;
};

// The 8 digits of v < 10^8 as characters, four two-digit and then eight
// one-digit divisions side by side in one word (after P. Khuong): x * 10486 /
// 2^20 is x / 100 for x < 10^4, x * 103 / 2^10 is x / 10 for x < 100.
constexpr std::uint64_t eight_digit_chars(std::uint32_t v) {
  const std::uint64_t merged = std::uint64_t{v / 10'000} | std::uint64_t{v % 10'000} << 32;
  const std::uint64_t hundreds_high = ((merged * 10486) >> 20) & 0x0000'007F'0000'007F;
  const std::uint64_t hundreds = (merged - 100 * hundreds_high) << 16 | hundreds_high;
  std::uint64_t tens = ((hundreds * 103) >> 10) & 0x000F'000F'000F'000F;
  tens += (hundreds - 10 * tens) << 8;
  return tens + ascii_zeros;
}

// The 15 digits of 10^14 <= v < 10^15 and a '0'.
constexpr Chars16 fifteen_digit_chars(std::uint64_t v) {
  const std::uint64_t sixteen = v * 10;  // below 10^16
  const std::uint64_t high = by_ten_to_8.quotient(sixteen);
  return {eight_digit_chars(static_cast<std::uint32_t>(high)),
          eight_digit_chars(static_cast<std::uint32_t>(sixteen - high * 100'000'000))};
}

// The count of digits up to the last that is not '0' (the first is not).
constexpr std::size_t without_trailing_zeros(Chars16 d) {
  if ((d.high ^ ascii_zeros) != 0) return 16 - static_cast<std::size_t>(std::countl_zero(d.high ^ ascii_zeros)) / 8;
  return 8 - static_cast<std::size_t>(std::countl_zero(d.low ^ ascii_zeros)) / 8;
}

// The characters before place (1 to 15), the mark, then the others from
// place on (the 16th falls off: it is the '0' or a trailing zero).
constexpr Chars16 with_mark_at(Chars16 d, unsigned place, char mark) {
  const Chars16 shifted{d.low << 8, d.high << 8 | d.low >> 56};
  const bool in_low = place < 8;
  const unsigned bit = 8 * (place % 8);
  const std::uint64_t before_low = in_low ? (std::uint64_t{1} << bit) - 1 : ~std::uint64_t{0};
  const std::uint64_t before_high = in_low ? 0 : (std::uint64_t{1} << bit) - 1;
  const std::uint64_t mark_byte = std::uint64_t{static_cast<unsigned char>(mark)} << bit;
  const std::uint64_t mark_mask = std::uint64_t{0xFF} << bit;
  return {
      (d.low & before_low) | (shifted.low & ~before_low & ~(in_low ? mark_mask : 0)) | (in_low ? mark_byte : 0),
      (d.high & before_high) | (shifted.high & ~before_high & ~(in_low ? 0 : mark_mask)) | (in_low ? 0 : mark_byte)};
}

void store(char* out, Chars16 d) {
  std::memcpy(out, &d.low, 8);
  std::memcpy(out + 8, &d.high, 8);
}

// The text of the digits (count of them significant) after the sign: fixed
// notation for exponents -4 to 14, scientific otherwise. It ends within
// value_text_max - 1 characters of out, as do all the stores.
std::size_t write_text(char* out, Chars16 digits, std::size_t count, int exponent, char mark) {
  if (exponent >= 0 && exponent <= 14) {
    const auto integer_count =
        static_cast<unsigned>(exponent) + 1;  // the zeros up to the separator come with the digits
    if (count <= integer_count) {
      store(out, digits);
      return integer_count;
    }
    store(out, with_mark_at(digits, integer_count, mark));
    return count + 1;
  }
  if (exponent < 0 && exponent >= -4) {
    const auto zeros = static_cast<std::size_t>(-exponent);  // that before the separator included
    const std::uint64_t prefix =
        (ascii_zeros & ~std::uint64_t{0xFF00}) | std::uint64_t{static_cast<unsigned char>(mark)} << 8;
    std::memcpy(out, &prefix, 8);
    store(out + zeros + 1, digits);
    return zeros + 1 + count;
  }
  char* p = out;
  if (count > 1) {
    store(p, with_mark_at(digits, 1, mark));
    p += count + 1;
  } else {
    std::memcpy(p, &digits.low, 8);
    p += 1;
  }
  *p++ = 'E';
  if (exponent < 0) *p++ = '-';
  const auto magnitude = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);  // 5 to 324
  if (magnitude >= 100) *p++ = static_cast<char>('0' + magnitude / 100);
  if (magnitude >= 10) *p++ = static_cast<char>('0' + magnitude / 10 % 10);
  *p++ = static_cast<char>('0' + magnitude % 10);
  return static_cast<std::size_t>(p - out);
}

struct FifteenDigits {
  std::uint64_t digits;  // 10^14 <= digits < 10^15
  int exponent;          // the value is about digits * 10^(exponent - 14)
};

// An integer below 10^15 is its own 15 digits: nothing to scale or round.
std::optional<FifteenDigits> integer_digits(std::uint64_t significand, int binary_exponent) {
  if (binary_exponent > 0 || binary_exponent < -static_cast<int>(ext80::double_fraction_bits)) return std::nullopt;
  const auto shift = static_cast<unsigned>(-binary_exponent);
  if ((significand & ((std::uint64_t{1} << shift) - 1)) != 0) return std::nullopt;
  const std::uint64_t n = significand >> shift;
  if (n >= 10 * ten_to_14) return std::nullopt;
  // floor(log10 n), or one less: 1233 / 2^12 is log10(2) closely enough.
  int exponent = ((static_cast<int>(std::bit_width(n)) - 1) * 1233) >> 12;
  if (n >= power_of_ten[static_cast<std::size_t>(exponent + 1)]) ++exponent;
  return FifteenDigits{n * power_of_ten[static_cast<std::size_t>(14 - exponent)], exponent};
}

// The 15 significant digits of a finite nonzero double: its 18 correctly
// rounded digits shortened half away from zero on the 16th digit alone; a
// carry out of the first digit leaves 1 and raises the exponent.
FifteenDigits fifteen_digits(std::uint64_t significand, int binary_exponent) {
  if (const std::optional<FifteenDigits> integer = integer_digits(significand, binary_exponent)) return *integer;
  const Decimal18 d = nearest_18_digits(significand, binary_exponent);
  const std::uint64_t digits = by_thousand.quotient(d.digits + 500);
  if (digits == 10 * ten_to_14) return {ten_to_14, d.exponent + 1};
  return {digits, d.exponent};
}

ValueText word_text(std::string_view word) {
  ValueText text{{}, static_cast<std::uint8_t>(word.size())};
  std::memcpy(text.chars, word.data(), word.size());
  return text;
}

}  // namespace

ValueText FormatValue(double value, char mark) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits & ext80::double_sign_bit) != 0;
  const auto biased = static_cast<int>(ext80::double_biased_exponent(bits));
  const std::uint64_t fraction = bits & ext80::double_fraction_mask;
  if (biased == ext80::double_exponent_max) return word_text(fraction != 0 ? "NAN" : negative ? "-INF" : "INF");
  if (biased == 0 && fraction == 0) return word_text("0");

  const std::uint64_t significand = biased == 0 ? fraction : fraction | ext80::double_hidden_bit;
  // The significand counts units of the last place, 2^(biased - bias - 52).
  const FifteenDigits d = fifteen_digits(significand, (biased == 0 ? 1 : biased) - ext80::double_exponent_bias -
                                                          static_cast<int>(ext80::double_fraction_bits));
  const std::uint64_t digits = d.digits;
  const int exponent = d.exponent;

  const Chars16 digit_chars = fifteen_digit_chars(digits);
  ValueText text;
  text.chars[0] = '-';
  const std::size_t sign = negative ? 1 : 0;
  const std::size_t size =
      write_text(text.chars + sign, digit_chars, without_trailing_zeros(digit_chars), exponent, mark);
  text.size = static_cast<std::uint8_t>(sign + size);
  return text;
}

}  // namespace keepvault::value_text
