#pragma once
// The form of a stored value text, checked character by character, and its
// leading digits as a number: what the text says, before any scaling.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "value_text/powers_of_ten.h"

namespace keepvault::value_text {

struct ScannedText {
  enum class Kind : unsigned char { invalid, number, infinity, nan };
  Kind kind = Kind::invalid;
  // 1 for a negative number, else 0; a word, not a bool: kept aside while
  // the value is made, a byte would be stored and a word loaded back, which
  // the processor cannot forward.
  std::uint16_t negative = 0;
  std::string_view integer_digits;   // the mantissa's digits before the separator
  std::string_view fraction_digits;  // and after it
  int exponent = 0;                  // with its sign; |exponent| <= 4999
  // The mantissa's digits from its first nonzero one to its end (trailing
  // zeros counted); 0 for a zero.
  std::size_t significant_digits = 0;
  // When significant_digits <= word_digits_max, as most are: they as a
  // number, and the power of ten of the last of them (the exponent
  // included), so that the value is digits * 10^digits_power. A longer
  // mantissa is read again by read_long_mantissa.
  std::uint64_t digits = 0;
  int digits_power = 0;
  // The mantissa's digits, leading zeros included: at most word_digits_max
  // of them fit `digits` whatever they are.
  std::size_t mantissa_digits() const { return integer_digits.size() + fraction_digits.size(); }
};

// A mantissa of more than word_digits_max significant digits.
struct LongMantissa {
  // The first word_digits_max of them as a number, and the power of ten of
  // the last of these.
  std::uint64_t leading_digits = 0;
  int leading_power = 0;
  // The next up to word_digits_max as a number, and whether a nonzero digit
  // follows them.
  std::uint64_t following_digits = 0;
  unsigned following_count = 0;
  bool nonzero_beyond = false;
  // The count of the significant digits from the first to the last nonzero
  // one, where that one lies past the first word_digits_max; 0 where the
  // leading digits hold every nonzero digit.
  std::size_t digits_to_last_nonzero = 0;
};

// Precondition: s.significant_digits > word_digits_max.
LongMantissa read_long_mantissa(const ScannedText& s);

// The zeros that lead a mantissa, its integer digits and then its fraction
// digits; all of them for a zero.
std::size_t leading_zero_count(std::string_view integer_digits, std::string_view fraction_digits);

// The count of decimal digits of n < 10^19, 0 for 0: from its bit length,
// whose multiple by 1233 / 4096 (just above log10(2)) is the count or one less.
constexpr std::size_t decimal_length(std::uint64_t n) {
  const int guess = (static_cast<int>(std::bit_width(n)) * 1233) >> 12;
  return static_cast<std::size_t>(guess) + (n >= power_of_ten[static_cast<std::size_t>(guess)] ? 1u : 0u);
}

// Helpers of the scan, inline so that ParseValue's common texts need no call.
static_assert(std::endian::native == std::endian::little, "eight digits are read as a little-endian word");

constexpr bool is_decimal_digit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }
constexpr unsigned digit_value(char c) { return static_cast<unsigned char>(c - '0'); }

// Eight characters as one word, the first in the lowest byte, so that one
// word's arithmetic checks and joins them in place of eight steps. The check
// of eight digits at once and the multipliers that join them in pairs, fours
// and then eight are the SWAR technique ("SIMD within a register") of the
// fast-float literature: Daniel Lemire, "Quickly parsing eight digits"
// (2018), and "Number parsing at a gigabyte per second", Software: Practice
// and Experience 51(8), 2021, as the fast_float library uses them.
inline std::uint64_t eight_chars(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// Each byte 0x30..0x39: its high half 3, and still 3 after adding 6.
constexpr bool are_eight_digits(std::uint64_t chars) {
  constexpr std::uint64_t high_halves = 0xF0F0'F0F0'F0F0'F0F0;
  return ((chars & high_halves) | (((chars + 0x0606'0606'0606'0606) & high_halves) >> 4)) == 0x3333'3333'3333'3333;
}

// Eight digits as a number.
constexpr std::uint32_t eight_digits_value(std::uint64_t chars) {
  std::uint64_t word = chars - 0x3030'3030'3030'3030;
  word = word * 10 + (word >> 8);  // pairs of digits in every other byte
  constexpr std::uint64_t pair_mask = 0x0000'00FF'0000'00FF;
  word = ((word & pair_mask) * (100 + (std::uint64_t{1'000'000} << 32)) +
          ((word >> 16) & pair_mask) * (1 + (std::uint64_t{10'000} << 32))) >>
         32;
  return static_cast<std::uint32_t>(word);
}

// The digits from p on, appended to `digits` (modulo 2^64: a longer
// mantissa is read again by read_long_mantissa); where they end.
[[gnu::always_inline]] inline const char* take_digits(const char* p, const char* end, std::uint64_t& digits) {
  while (end - p >= 8) {
    const std::uint64_t chars = eight_chars(p);
    if (!are_eight_digits(chars)) break;
    digits = digits * 100'000'000 + eight_digits_value(chars);
    p += 8;
  }
  for (; p != end && is_decimal_digit(*p); ++p) digits = digits * 10 + digit_value(*p);
  return p;
}

// Spaces (code 32 only), an optional sign, digits with at most one decimal
// separator (mark, "." or ","), at least one digit or the separator, an
// optional exponent ("E" or "e", an optional sign, digits taken while its
// magnitude is below 500), spaces, the end. Also the words "INF", "-INF" and
// "NAN" between spaces.
[[gnu::always_inline]] inline ScannedText scan_value_text(std::string_view text, char mark) {
  // The spaces after the text are skipped where the number ends: no digit,
  // separator or exponent takes a space.
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end && *p == ' ') ++p;

  ScannedText result;
  // The sign without a branch: either is as likely.
  const char first = p != end ? *p : '\0';
  const std::uint16_t negative = first == '-';
  const bool plus = first == '+';
  p += negative | plus;

  // The mantissa's digits as one number, leading zeros and all: they add
  // nothing to it, and skipping them would cost a loop of its own.
  std::uint64_t digits = 0;
  const char* integer_begin = p;
  p = take_digits(p, end, digits);
  const std::string_view integer_digits(integer_begin, static_cast<std::size_t>(p - integer_begin));
  std::string_view fraction_digits;
  if (p != end && (*p == mark || *p == '.' || *p == ',')) {
    const char* fraction_begin = ++p;
    p = take_digits(p, end, digits);
    fraction_digits = {fraction_begin, static_cast<std::size_t>(p - fraction_begin)};
  } else if (integer_digits.empty()) {
    // No number: one of the words, or nothing of the form.
    while (end != p && end[-1] == ' ') --end;
    const bool word = !plus && end - p == 3;
    if (word && std::memcmp(p, "INF", 3) == 0) {
      result.kind = ScannedText::Kind::infinity;
      result.negative = negative;
    } else if (word && !negative && std::memcmp(p, "NAN", 3) == 0) {
      result.kind = ScannedText::Kind::nan;
    }
    return result;
  }

  int exponent = 0;
  if (p != end && (*p == 'E' || *p == 'e')) {
    ++p;
    const char exponent_first = p != end ? *p : '\0';
    const bool negative_exponent = exponent_first == '-';
    p += negative_exponent | (exponent_first == '+');
    // Digits are taken while the magnitude is below 500, so that 4999 is the
    // largest and a digit after the magnitude has reached 500 is left over
    // (and makes the text invalid).
    int magnitude = 0;
    for (; p != end && magnitude < 500 && is_decimal_digit(*p); ++p)
      magnitude = magnitude * 10 + static_cast<int>(digit_value(*p));
    exponent = negative_exponent ? -magnitude : magnitude;
  }
  while (p != end && *p == ' ') ++p;
  if (p != end) return result;

  result.kind = ScannedText::Kind::number;
  result.negative = negative;
  result.integer_digits = integer_digits;
  result.fraction_digits = fraction_digits;
  result.exponent = exponent;
  const std::size_t count = result.mantissa_digits();
  result.significant_digits =
      count <= word_digits_max ? decimal_length(digits) : count - leading_zero_count(integer_digits, fraction_digits);
  result.digits = digits;
  result.digits_power = exponent - static_cast<int>(fraction_digits.size());
  return result;
}

}  // namespace keepvault::value_text
