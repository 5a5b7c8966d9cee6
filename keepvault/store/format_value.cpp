#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "store/nearest_decimal.h"
#include "store/value_text.h"

namespace keepvault {
namespace {

inline constexpr std::uint64_t ten_to_15 = 1'000'000'000'000'000;

// The decimal form: 1 to 15 digits without a trailing zero, and the exponent
// of the first one.
struct ShortDecimal {
  std::uint64_t digits;
  int exponent;
};

// 15 digits from 18, half away from zero on the 16th digit alone; a carry out
// of the first digit leaves 1 and raises the exponent.
ShortDecimal shorten(Decimal18 d) {
  ShortDecimal s{d.digits / 1000, d.exponent};
  if (d.digits % 1000 >= 500) ++s.digits;
  if (s.digits == ten_to_15) {
    s.digits = 1;
    ++s.exponent;
  }
  // At most 14 trailing zeros: strip 8, 4, 2 and 1 of them, each at most once.
  for (const std::uint64_t power : {100'000'000ull, 10'000ull, 100ull, 10ull}) {
    if (s.digits % power == 0) s.digits /= power;
  }
  return s;
}

class TextWriter {
 public:
  void put(char c) { text_.chars[text_.size++] = c; }
  void put(std::string_view s) {
    std::memcpy(text_.chars + text_.size, s.data(), s.size());
    text_.size = static_cast<std::uint8_t>(text_.size + s.size());
  }
  void put_zeros(int count) {
    for (; count > 0; --count) put('0');
  }
  void put_unsigned(std::uint64_t v) {
    char* begin = text_.chars + text_.size;
    const auto result = std::to_chars(begin, text_.chars + value_text_max, v);
    text_.size = static_cast<std::uint8_t>(result.ptr - text_.chars);
  }
  ValueText text() const { return text_; }

 private:
  ValueText text_{{}, 0};
};

void write_fixed(TextWriter& out, std::string_view digits, int exponent, char mark) {
  if (exponent < 0) {
    out.put('0');
    out.put(mark);
    out.put_zeros(-exponent - 1);
    out.put(digits);
    return;
  }
  const auto integer_count = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= integer_count) {
    out.put(digits);
    out.put_zeros(static_cast<int>(integer_count - digits.size()));
    return;
  }
  out.put(digits.substr(0, integer_count));
  out.put(mark);
  out.put(digits.substr(integer_count));
}

void write_scientific(TextWriter& out, std::string_view digits, int exponent, char mark) {
  out.put(digits[0]);
  if (digits.size() > 1) {
    out.put(mark);
    out.put(digits.substr(1));
  }
  out.put('E');
  if (exponent < 0) out.put('-');
  out.put_unsigned(static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent));
}

}  // namespace

ValueText FormatValue(double value, char mark) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  TextWriter out;
  if (biased == 0x7FF) {
    if (fraction != 0) {
      out.put("NAN");
    } else {
      out.put(negative ? "-INF" : "INF");
    }
    return out.text();
  }
  if (biased == 0 && fraction == 0) {
    out.put('0');
    return out.text();
  }
  const std::uint64_t significand = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int binary_exponent = (biased == 0 ? 1 : biased) - 1075;
  const ShortDecimal d = shorten(nearest_18_digits(significand, binary_exponent));

  char digit_buffer[15];
  const auto digits_end = std::to_chars(digit_buffer, digit_buffer + sizeof digit_buffer, d.digits).ptr;
  const std::string_view digits(digit_buffer, static_cast<std::size_t>(digits_end - digit_buffer));
  if (negative) out.put('-');
  if (d.exponent >= -4 && d.exponent <= 14) {
    write_fixed(out, digits, d.exponent, mark);
  } else {
    write_scientific(out, digits, d.exponent, mark);
  }
  return out.text();
}

}  // namespace keepvault
