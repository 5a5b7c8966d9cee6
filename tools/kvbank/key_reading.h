#pragma once
// One key of a bank as the plug-in's load sees it: its text, the value it
// loads as, and why a value that is not stored loads as 0.0.

#include <optional>
#include <string>
#include <string_view>

#include "store/bank_file.h"  // profile::KeyValue, as a read of the bank file gives it

namespace keepvault::tools {

enum class KeyState {
  number,         // loads as the stored number
  beyond_double,  // a number beyond the double range: loads as an infinity, or
                  // fails the load where overflow traps
  no_file,        // the bank has no file: loads as 0.0
  missing,        // the key is missing: 0.0
  empty,          // the key holds the empty text: 0.0
  not_a_number,   // the text is no number: 0.0
  beyond_range,   // a number beyond the extended range: 0.0
  hidden,         // a UTF-8 byte order mark hides the bank's section: 0.0
};

struct KeyReading {
  std::string text;  // as the profile service gives it
  double loaded;     // the value it loads as, with no trap
  KeyState state;
};

// Whether the plug-in would load a value other than the text's own.
constexpr bool loads_as_zero_instead(KeyState s) { return s >= KeyState::no_file; }

// The key's state in words, for people.
std::string_view describe(KeyState s);

// A key as the load finds it in the bank file's texts (none: no file), with
// the decimal separator `mark`.
KeyReading read_bank_key(const std::optional<profile::KeyValue>& key, char mark);

}  // namespace keepvault::tools
