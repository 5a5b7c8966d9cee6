#include "value_literal.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ext80/from_double.h"
#include "ext80/to_double.h"

namespace keepvault::tools {

namespace {

// long double is the x87 extended type on both of the tools' targets, so
// strtold and to_chars work on the very bytes of the pins.
static_assert(std::numeric_limits<long double>::digits == 64);

ext80::Ext80 from_long_double(long double x) {
  unsigned char bytes[sizeof x] = {};
  std::memcpy(bytes, &x, sizeof x);
  return ext80::read(bytes);
}

std::optional<ext80::Ext80> parse_raw(std::string_view hex) {
  if (hex.size() != 2 * ext80::bytes) return std::nullopt;
  std::uint16_t sign_exponent = 0;
  std::uint64_t significand = 0;
  const char* begin = hex.data();
  const auto high = std::from_chars(begin, begin + 4, sign_exponent, 16);
  const auto low = std::from_chars(begin + 4, begin + hex.size(), significand, 16);
  if (high.ptr != begin + 4 || low.ptr != begin + hex.size()) return std::nullopt;
  return ext80::Ext80{significand, sign_exponent};
}

bool is_plain_number(ext80::Ext80 v) {
  const ext80::Ext80Class c = ext80::classify(v);
  return c == ext80::Ext80Class::zero || c == ext80::Ext80Class::denormal || c == ext80::Ext80Class::normal ||
         c == ext80::Ext80Class::infinity;
}

}  // namespace

long double to_long_double(ext80::Ext80 v) {
  unsigned char bytes[sizeof(long double)] = {};
  ext80::write(bytes, v);
  long double x;
  std::memcpy(&x, bytes, sizeof x);
  return x;
}

std::optional<ext80::Ext80> parse_value_literal(std::string_view text) {
  if (text.starts_with(raw_prefix)) return parse_raw(text.substr(raw_prefix.size()));
  // strtold skips leading blanks and stops at the first unread character;
  // both would let a mistyped value pass.
  if (text.empty() || text.front() == ' ' || text.front() == '\t') return std::nullopt;
  std::string copy(text);
  // A decimal comma, as a German spreadsheet writes one and as the plug-in
  // reads its bank files: one comma and no point in a decimal number.
  const std::size_t comma = copy.find(',');
  const bool decimal = copy.find_first_of("xX.") == std::string::npos;
  if (comma != std::string::npos && decimal && copy.find(',', comma + 1) == std::string::npos) copy[comma] = '.';
  char* end = nullptr;
  errno = 0;
  const long double x = std::strtold(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  // A finite text beyond the format's range, in either direction, is a
  // mistake: not an infinity, nor a zero. (A denormal result, also ERANGE,
  // is in the range.)
  if (errno == ERANGE && (std::isinf(x) || x == 0)) return std::nullopt;
  return from_long_double(x);
}

std::string raw_literal(ext80::Ext80 v) {
  char text[2 * ext80::bytes + 1];
  std::snprintf(text, sizeof text, "%04X%016llX", v.sign_exponent, static_cast<unsigned long long>(v.significand));
  return std::string(raw_prefix) + text;
}

std::optional<std::string> number_text(ext80::Ext80 v) {
  if (!is_plain_number(v) && ext80::classify(v) != ext80::Ext80Class::pseudo_denormal) return std::nullopt;
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, to_long_double(v));
  return std::string(text, result.ptr);
}

std::string exact_literal(ext80::Ext80 v) {
  // strtold's "nan" is the default quiet NaN; other NaNs keep their payload raw.
  if (ext80::classify(v) == ext80::Ext80Class::quiet_nan && v.significand == 0xC000'0000'0000'0000ull) {
    return v.negative() ? "-nan" : "nan";
  }
  // strtold never gives a pseudo-denormal: it stays raw.
  if (!is_plain_number(v)) return raw_literal(v);
  return *number_text(v);
}

std::string double_literal(double d) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, d);
  std::string shortest(text, result.ptr);
  // Rounding the text to ext80 first can, rarely, move it onto the midpoint
  // between two doubles; the exact ext80 text then stands in.
  const std::optional<ext80::Ext80> read = parse_value_literal(shortest);
  if (read && ext80::to_double(*read, ext80::default_fp_environment).value == bits) return shortest;
  return exact_literal(ext80::from_double(bits));
}

std::string readable_literal(ext80::Ext80 v) {
  const std::uint64_t narrowed = ext80::to_double(v, ext80::default_fp_environment).value;
  if (!is_plain_number(v) || ext80::from_double(narrowed) != v) return exact_literal(v);
  return double_literal(std::bit_cast<double>(narrowed));
}

}  // namespace keepvault::tools
