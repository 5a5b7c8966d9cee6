#include "key_reading.h"

#include <bit>
#include <cctype>

#include "ext80/to_double.h"
#include "value_text/value_text.h"

namespace keepvault::tools {

std::string_view describe(KeyState s) {
  switch (s) {
    case KeyState::number: return "";
    case KeyState::beyond_double: return "beyond the double range: loads as an infinity, or fails where overflow traps";
    case KeyState::no_file: return "no bank file: loads as 0.0";
    case KeyState::missing: return "key missing: loads as 0.0";
    case KeyState::empty: return "empty: loads as 0.0";
    case KeyState::not_a_number: return "not a number: loads as 0.0";
    case KeyState::beyond_range: return "beyond the extended range: loads as 0.0";
  }
  return "";
}

bool has_number_form(std::string_view text, char mark) {
  std::size_t i = 0;
  const auto skip = [&](auto accept) {
    const std::size_t start = i;
    while (i < text.size() && accept(static_cast<unsigned char>(text[i]))) ++i;
    return i - start;
  };
  const auto is_digit = [](unsigned char c) { return std::isdigit(c) != 0; };
  const auto is_space = [](unsigned char c) { return c == ' '; };
  skip(is_space);
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = skip(is_digit);
  if (i < text.size() && (text[i] == mark || text[i] == '.' || text[i] == ',')) {
    ++i;
    digits += 1 + skip(is_digit);
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    skip(is_digit);
  }
  skip(is_space);
  return i == text.size();
}

KeyReading read_bank_key(const std::optional<profile::KeyValue>& key, char mark) {
  KeyReading r{key ? std::string(key->value) : std::string(), 0.0, KeyState::number};
  if (!key) {
    r.state = KeyState::no_file;
  } else if (r.text.empty()) {
    r.state = key->present ? KeyState::empty : KeyState::missing;
  } else if (const std::optional<ext80> value = ParseValue(r.text, mark)) {
    const Converted<std::uint64_t> narrowed = ext80_to_double(*value, default_fp_environment);
    r.loaded = std::bit_cast<double>(narrowed.value);
    if ((narrowed.raised & fp_overflow) != 0) r.state = KeyState::beyond_double;
  } else {
    r.state = has_number_form(r.text, mark) ? KeyState::beyond_range : KeyState::not_a_number;
  }
  return r;
}

}  // namespace keepvault::tools
