#include <algorithm>
#include <cassert>

#include "platform/posix/profile_lines.h"
#include "platform/posix/profile_text.h"

namespace keepvault::profile {

std::size_t read_value(std::string_view text, std::string_view section, std::string_view key,
                       std::span<char, platform::profile_value_capacity> value) {
  const std::optional<std::string_view> found = find_key(text, section, key).value;
  // The service takes the value as a C string: a NUL byte ends it (the lines
  // after it are read as usual).
  std::string_view stored = found.value_or(std::string_view{});
  stored = stored.substr(0, stored.find('\0'));
  const bool quoted = stored.size() >= 2 && (stored.front() == '"' || stored.front() == '\'') &&
                      stored.back() == stored.front();
  if (quoted) stored.remove_prefix(1);
  std::size_t length = std::min(stored.size(), value.size() - 1);
  // The closing quote is dropped from what was copied, after the cut, as the
  // service does: a quoted value of exactly 2047 characters loses its last one.
  if (quoted && stored.size() <= value.size()) {
    assert(length > 0);
    --length;
  }
  std::copy_n(stored.begin(), length, value.begin());
  value[length] = '\0';
  return length;
}

}  // namespace keepvault::profile
