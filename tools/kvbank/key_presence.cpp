/*
 * Finds which keys have a line in a bank file's text, whatever their values are. One pass over the
 * lines moves a state from before the section to inside it and then after it, and key lines count
 * only while inside. The pass stops at the section's end, so later sections cannot add keys.
 */
#include "key_presence.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "bank_files.h"

namespace keepvault::tools {

namespace {

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view blanks = " \t\n\v\f\r\x1a";
  const std::size_t start = s.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  return s.substr(start, s.find_last_not_of(blanks) - start + 1);
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::bitset<16> present_bank_keys(std::string_view file) {
  std::bitset<16> present;
  enum { before, inside, after } where = before;
  while (!file.empty() && where != after) {
    const std::size_t end = std::min(file.find_first_of("\r\n"), file.size());
    const std::string_view line = trimmed(file.substr(0, end));
    // The last line may have no line end, so the step is capped at what is left. CR LF gives an
    // extra empty line, which matches nothing.
    file.remove_prefix(std::min(end + 1, file.size()));
    if (line.starts_with('[') && line.find(']') != std::string_view::npos) {
      // The name runs to the last bracket: "[a]b]" gives "a]b", and "[]" gives an empty name.
      const std::string_view name = trimmed(line.substr(1, line.rfind(']') - 1));
      if (same_name(name, bank_section)) {
        where = where == before ? inside : after;  // only the first such section is read
      } else if (where == inside) {
        where = after;
      }
      continue;
    }
    const std::size_t equals = line.find('=');
    if (where != inside || equals == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, equals));
    for (int i = 0; i < bank_keys; ++i) {
      // A repeated key sets the same bit again, and "Memory1" does not match "Memory10" because
      // the lengths must agree.
      if (same_name(key, bank_key(i))) present.set(static_cast<std::size_t>(i));
    }
  }
  return present;
}

}  // namespace keepvault::tools
