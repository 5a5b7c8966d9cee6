#include <cstring>

#include "store/value_text_grammar.h"

namespace keepvault {
namespace {

constexpr bool is_digit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }
constexpr unsigned digit_value(char c) { return static_cast<unsigned char>(c - '0'); }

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
  for (; p != end && is_digit(*p); ++p) digits.integer_digit(*p);
  result.integer_digits = {integer_begin, static_cast<std::size_t>(p - integer_begin)};
  const bool has_separator = p != end && (*p == mark || *p == '.' || *p == ',');
  if (has_separator) {
    const char* fraction_begin = ++p;
    if (digits.count == 0) {
      for (; p != end && *p == '0'; ++p) --digits.power;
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
    for (; p != end && magnitude < 500 && is_digit(*p); ++p) magnitude = magnitude * 10 + static_cast<int>(digit_value(*p));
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
