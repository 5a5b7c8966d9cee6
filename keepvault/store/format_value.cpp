#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "store/nearest_decimal.h"
#include "store/value_text.h"
#include "store/wide_multiply.h"

namespace keepvault {
namespace {

static_assert(std::endian::native == std::endian::little, "the trailing zeros are found in little-endian words");

// floor(n / divisor) = floor(n * multiplier / 2^(64 + shift)) for every
// n < 2^bits, with multiplier = ceil(2^(64 + shift) / divisor), when
// multiplier * divisor - 2^(64 + shift) <= 2^(64 + shift - bits)
// (Granlund and Montgomery): a product in place of a division, which the
// i686 build does not have for 64 bits.
struct DivisionByConstant {
  std::uint64_t multiplier;
  unsigned shift;

  constexpr std::uint64_t quotient(std::uint64_t n) const { return multiply_64x64(n, multiplier).high >> shift; }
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
        return {multiplier, k - 64};
      }
    }
  }
  throw "no multiplier of one word";
}

// Both hold for the ranges below: 10^18 + 500 < 2^60, 10^15 < 2^50.
constexpr DivisionByConstant by_thousand = division_by(1000, 60);
constexpr DivisionByConstant by_ten_to_8 = division_by(100'000'000, 50);

inline constexpr std::uint64_t ten_to_14 = 100'000'000'000'000;

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void put_pair(char* out, std::uint32_t v) { std::memcpy(out, digit_pairs + 2 * v, 2); }

// Four digits of v < 10^4.
void put_four(char* out, std::uint32_t v) {
  put_pair(out, v / 100);
  put_pair(out + 2, v % 100);
}

// The 15 digits of 10^14 <= v < 10^15, with 32-bit arithmetic after one split.
void put_fifteen(char* out, std::uint64_t v) {
  const std::uint64_t high = by_ten_to_8.quotient(v);  // below 10^7
  const auto low = static_cast<std::uint32_t>(v - high * 100'000'000);
  const auto high32 = static_cast<std::uint32_t>(high);
  const std::uint32_t first3 = high32 / 10'000;
  out[0] = static_cast<char>('0' + first3 / 100);
  put_pair(out + 1, first3 % 100);
  put_four(out + 3, high32 % 10'000);
  put_four(out + 7, low / 10'000);
  put_four(out + 11, low % 10'000);
}

// The count of digits up to the last nonzero one, of 15 digits of which the
// first is not zero: the highest byte of a word that is not '0' (the
// buffer's bytes 15 and on are '0' too).
std::size_t without_trailing_zeros(const char* digits) {
  constexpr std::uint64_t zeros = 0x3030'3030'3030'3030;
  std::uint64_t word;
  std::memcpy(&word, digits + 8, 8);
  if ((word ^ zeros) != 0) return 16 - static_cast<std::size_t>(std::countl_zero(word ^ zeros)) / 8;
  std::memcpy(&word, digits, 8);
  return 8 - static_cast<std::size_t>(std::countl_zero(word ^ zeros)) / 8;
}

// The text of the shortened digits: fixed notation for exponents -4 to 14,
// scientific otherwise. The buffer has room for the fixed-size copies.
std::size_t write_text(char* out, const char* digits, std::size_t count, int exponent, char mark) {
  char* p = out;
  if (exponent >= 0 && exponent <= 14) {
    const auto integer_count = static_cast<std::size_t>(exponent) + 1;
    std::memcpy(p, digits, 16);  // the zeros up to the separator come with them
    if (count <= integer_count) return integer_count;
    p[integer_count] = mark;
    std::memcpy(p + integer_count + 1, digits + integer_count, 16);
    return count + 1;
  }
  if (exponent < 0 && exponent >= -4) {
    const auto zeros = static_cast<std::size_t>(-exponent);  // that before the separator included
    std::memcpy(p, "00000", 5);
    p[1] = mark;
    std::memcpy(p + zeros + 1, digits, 16);
    return zeros + 1 + count;
  }
  *p++ = digits[0];
  if (count > 1) {
    *p++ = mark;
    std::memcpy(p, digits + 1, 16);
    p += count - 1;
  }
  *p++ = 'E';
  if (exponent < 0) *p++ = '-';
  const auto magnitude = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);  // 5 to 324
  if (magnitude >= 100) {
    *p++ = static_cast<char>('0' + magnitude / 100);
    put_pair(p, magnitude % 100);
    p += 2;
  } else if (magnitude >= 10) {
    put_pair(p, magnitude);
    p += 2;
  } else {
    *p++ = static_cast<char>('0' + magnitude);
  }
  return static_cast<std::size_t>(p - out);
}

ValueText word_text(std::string_view word) {
  ValueText text{{}, static_cast<std::uint8_t>(word.size())};
  std::memcpy(text.chars, word.data(), word.size());
  return text;
}

}  // namespace

ValueText FormatValue(double value, char mark) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) return word_text(fraction != 0 ? "NAN" : negative ? "-INF" : "INF");
  if (biased == 0 && fraction == 0) return word_text("0");

  const std::uint64_t significand = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const Decimal18 d = nearest_18_digits(significand, (biased == 0 ? 1 : biased) - 1075);
  // 15 digits from the 18, half away from zero on the 16th digit alone; a
  // carry out of the first digit leaves 1 and raises the exponent.
  std::uint64_t digits = by_thousand.quotient(d.digits + 500);
  int exponent = d.exponent;
  if (digits == 10 * ten_to_14) {
    digits = ten_to_14;
    ++exponent;
  }

  char digit_chars[32];
  std::memset(digit_chars + 15, '0', sizeof digit_chars - 15);
  put_fifteen(digit_chars, digits);
  const std::size_t count = without_trailing_zeros(digit_chars);

  char buffer[48];
  buffer[0] = '-';
  const std::size_t sign = negative ? 1 : 0;
  const std::size_t size = sign + write_text(buffer + sign, digit_chars, count, exponent, mark);
  ValueText text;
  std::memcpy(text.chars, buffer, value_text_max);
  text.size = static_cast<std::uint8_t>(size);
  return text;
}

}  // namespace keepvault
