#include "store/value_text_grammar.h"

#include <cstddef>

namespace keepvault {
namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool at_end() const { return position_ == text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[position_]; }
  bool take(char c) {
    if (at_end() || text_[position_] != c) return false;
    ++position_;
    return true;
  }
  std::string_view take_digits() {
    const std::size_t start = position_;
    while (!at_end() && is_digit(text_[position_])) ++position_;
    return text_.substr(start, position_ - start);
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

std::string_view strip_spaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The exponent's digits are taken while its magnitude is below 500, so that
// 4999 is the largest and a digit after the magnitude has reached 500 is left
// over (and makes the text invalid).
int take_exponent_magnitude(Cursor& cursor) {
  int magnitude = 0;
  while (magnitude < 500 && is_digit(cursor.peek())) {
    magnitude = magnitude * 10 + (cursor.peek() - '0');
    cursor.take(cursor.peek());
  }
  return magnitude;
}

}  // namespace

ScannedText scan_value_text(std::string_view text, char mark) {
  const std::string_view core = strip_spaces(text);
  ScannedText result;
  if (core == "INF" || core == "-INF") {
    result.kind = ScannedText::Kind::infinity;
    result.negative = core[0] == '-';
    return result;
  }
  if (core == "NAN") {
    result.kind = ScannedText::Kind::nan;
    return result;
  }
  Cursor cursor(core);
  result.negative = cursor.take('-');
  if (!result.negative) cursor.take('+');
  result.integer_digits = cursor.take_digits();
  const bool has_separator = cursor.take(mark) || cursor.take('.') || cursor.take(',');
  if (has_separator) result.fraction_digits = cursor.take_digits();
  if (!has_separator && result.integer_digits.empty()) return {};
  if (cursor.take('E') || cursor.take('e')) {
    const bool negative_exponent = cursor.take('-');
    if (!negative_exponent) cursor.take('+');
    const int magnitude = take_exponent_magnitude(cursor);
    result.exponent = negative_exponent ? -magnitude : magnitude;
  }
  if (!cursor.at_end()) return {};
  result.kind = ScannedText::Kind::number;
  return result;
}

}  // namespace keepvault
