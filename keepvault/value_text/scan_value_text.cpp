#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "value_text/value_text_grammar.h"

namespace keepvault {
namespace {

static_assert(std::endian::native == std::endian::little, "eight digits are read as a little-endian word");

constexpr bool is_digit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }
constexpr unsigned digit_value(char c) { return static_cast<unsigned char>(c - '0'); }

// The eight characters at p as a number, when they are all digits (one
// word's arithmetic in place of eight steps).
std::optional<std::uint32_t> eight_digits(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  // Each byte 0x30..0x39: its high half 3, and still 3 after adding 6.
  constexpr std::uint64_t high_halves = 0xF0F0'F0F0'F0F0'F0F0;
  if (((word & high_halves) | (((word + 0x0606'0606'0606'0606) & high_halves) >> 4)) != 0x3333'3333'3333'3333) {
    return std::nullopt;
  }
  word -= 0x3030'3030'3030'3030;
  word = word * 10 + (word >> 8);  // pairs of digits in every other byte
  constexpr std::uint64_t pair_mask = 0x0000'00FF'0000'00FF;
  word = ((word & pair_mask) * (100 + (std::uint64_t{1'000'000} << 32)) +
          ((word >> 16) & pair_mask) * (1 + (std::uint64_t{10'000} << 32))) >>
         32;
  return static_cast<std::uint32_t>(word);
}

// The leading digits as they are read: up to word_digits_max of them in one
// number, as many again in another, those after them only looked at.
struct DigitCounter {
  std::uint64_t leading = 0;
  std::uint64_t following = 0;
  unsigned following_count = 0;
  bool nonzero_beyond = false;
  std::size_t up_to_last_nonzero = 0;
  std::size_t count = 0;  // from the first nonzero digit on
  int power = 0;          // of the last digit in leading, before the exponent

  // Eight digits at once while they all go into leading.
  bool eight_leading_digits(const char*& p, const char* end, bool fraction) {
    if (count + 8 > word_digits_max || end - p < 8) return false;
    const std::optional<std::uint32_t> eight = eight_digits(p);
    if (!eight) return false;
    leading = leading * 100'000'000 + *eight;
    count += 8;
    if (fraction) power -= 8;
    p += 8;
    return true;
  }

  void integer_digit(char c) {
    if (count < word_digits_max) {
      leading = leading * 10 + digit_value(c);
    } else {
      past_leading(c);
      ++power;
    }
    ++count;
  }
  void fraction_digit(char c) {
    if (count < word_digits_max) {
      leading = leading * 10 + digit_value(c);
      --power;
    } else {
      past_leading(c);
    }
    ++count;
  }

 private:
  void past_leading(char c) {
    if (following_count < word_digits_max) {
      following = following * 10 + digit_value(c);
      ++following_count;
    } else if (c != '0') {
      nonzero_beyond = true;
    }
    if (c != '0') up_to_last_nonzero = count + 1;
  }
};

}  // namespace

ScannedText scan_value_text(std::string_view text, char mark) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end && *p == ' ') ++p;
  while (end != p && end[-1] == ' ') --end;

  ScannedText result;
  const bool negative = p != end && *p == '-';
  const bool plus = !negative && p != end && *p == '+';
  if (negative || plus) ++p;
  if (p != end && (*p == 'I' || *p == 'N')) {
    const bool word = !plus && end - p == 3;
    if (word && std::memcmp(p, "INF", 3) == 0) {
      result.kind = ScannedText::Kind::infinity;
      result.negative = negative;
    } else if (word && !negative && std::memcmp(p, "NAN", 3) == 0) {
      result.kind = ScannedText::Kind::nan;
    }
    return result;
  }

  DigitCounter digits;
  const char* integer_begin = p;
  while (p != end && *p == '0') ++p;
  while (digits.eight_leading_digits(p, end, false)) {
  }
  for (; p != end && is_digit(*p); ++p) digits.integer_digit(*p);
  result.integer_digits = {integer_begin, static_cast<std::size_t>(p - integer_begin)};
  const bool has_separator = p != end && (*p == mark || *p == '.' || *p == ',');
  if (has_separator) {
    const char* fraction_begin = ++p;
    if (digits.count == 0) {
      for (; p != end && *p == '0'; ++p) --digits.power;
    }
    while (digits.eight_leading_digits(p, end, true)) {
    }
    for (; p != end && is_digit(*p); ++p) digits.fraction_digit(*p);
    result.fraction_digits = {fraction_begin, static_cast<std::size_t>(p - fraction_begin)};
  } else if (result.integer_digits.empty()) {
    return {};
  }

  int exponent = 0;
  if (p != end && (*p == 'E' || *p == 'e')) {
    ++p;
    const bool negative_exponent = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    // Digits are taken while the magnitude is below 500, so that 4999 is the
    // largest and a digit after the magnitude has reached 500 is left over
    // (and makes the text invalid).
    int magnitude = 0;
    for (; p != end && magnitude < 500 && is_digit(*p); ++p)
      magnitude = magnitude * 10 + static_cast<int>(digit_value(*p));
    exponent = negative_exponent ? -magnitude : magnitude;
  }
  if (p != end) return {};

  result.kind = ScannedText::Kind::number;
  result.negative = negative;
  result.exponent = exponent;
  result.significant_digits = digits.count;
  result.leading_digits = digits.leading;
  result.leading_power = digits.power + exponent;
  result.following_digits = digits.following;
  result.following_count = digits.following_count;
  result.nonzero_beyond = digits.nonzero_beyond;
  result.up_to_last_nonzero = digits.up_to_last_nonzero;
  return result;
}

}  // namespace keepvault
