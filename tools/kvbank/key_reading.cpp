/*
 * Turns one key's stored text into the double that a load gives and a state that explains it. The
 * cases are tried in order: no file, empty text, a text that parses, and one that does not. The
 * loaded value starts as 0.0 and changes only when the parse succeeds.
 */
#include "key_reading.h"

#include <bit>

#include "store/bank_file.h"
#include "value_text/value_text.h"

namespace keepvault::tools {

std::string_view describe(KeyState s) {
  switch (s) {
    case KeyState::number:
      return "";
    case KeyState::beyond_double:
      return "beyond the double range: loads as an infinity, or fails where overflow traps";
    case KeyState::no_file:
      return "no bank file: loads as 0.0";
    case KeyState::missing:
      return "key missing: loads as 0.0";
    case KeyState::empty:
      return "empty: loads as 0.0";
    case KeyState::not_a_number:
      return "not a number: loads as 0.0";
    case KeyState::beyond_range:
      return "beyond the extended range: loads as 0.0";
    case KeyState::hidden:
      return "hidden by the UTF-8 byte order mark before its section header: loads as 0.0";
  }
  return "";
}

// The hidden state is not set here, since a single key does not show whether a mark hides its
// section.
KeyReading read_bank_key(const std::optional<profile::KeyValue>& key, char mark) {
  KeyReading r{key ? std::string(key->value) : std::string(), 0.0, KeyState::number};
  if (!key) {
    r.state = KeyState::no_file;
  } else if (r.text.empty()) {
    r.state = key->present ? KeyState::empty : KeyState::missing;
  } else if (const std::optional<ext80::Ext80> value = value_text::ParseValue(r.text, mark)) {
    const ext80::Converted<std::uint64_t> narrowed = store::loaded_double(*value, ext80::default_fp_environment);
    r.loaded = std::bit_cast<double>(narrowed.value);
    // A number near 1e400 fits the extended range but not a double, whose largest value is about
    // 1.8e308, so narrowing it raises overflow.
    if ((narrowed.raised & ext80::fp_overflow) != 0) r.state = KeyState::beyond_double;
  } else {
    // The parse failed, so the form alone tells a number that is too large from a text that is no
    // number.
    r.state = value_text::has_value_text_form(r.text, mark) ? KeyState::beyond_range : KeyState::not_a_number;
  }
  return r;
}

}  // namespace keepvault::tools
