#include <algorithm>
#include <array>
#include <cassert>

#include "profile/profile_lines.h"
#include "profile/profile_text.h"

namespace keepvault::profile {

namespace {

// The service takes the value as a C string: a NUL byte ends it (the lines
// after it are read as usual). The closing quote is dropped after the cut to
// the buffer, as the service does: a quoted value of exactly 2047 characters
// loses its last one.
std::string_view as_read(std::string_view stored) {
  stored = stored.substr(0, stored.find('\0'));
  const bool quoted =
      stored.size() >= 2 && (stored.front() == '"' || stored.front() == '\'') && stored.back() == stored.front();
  if (quoted) stored.remove_prefix(1);
  std::size_t length = std::min(stored.size(), value_text_capacity);
  if (quoted && stored.size() <= value_text_capacity + 1) {
    assert(length > 0);
    --length;
  }
  return stored.substr(0, length);
}

}  // namespace

void read_values(std::string_view text, std::string_view section, std::span<const std::string_view> keys,
                 std::span<KeyValue> values) {
  assert(values.size() == keys.size() && keys.size() <= max_keys);
  std::array<std::string_view, max_keys> names;
  for (std::size_t i = 0; i < keys.size(); ++i) names[i] = trim_blanks(keys[i]);
  std::array<KeyLine, max_keys> lines;
  find_keys(text, trim_blanks(section), std::span(names).first(keys.size()), std::span(lines).first(keys.size()));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    values[i] = {lines[i].line.has_value(), as_read(lines[i].value.value_or(std::string_view{}))};
  }
}

}  // namespace keepvault::profile
