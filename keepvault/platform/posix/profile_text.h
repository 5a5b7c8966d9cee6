#pragma once
// The profile service's two operations on a file's bytes held in memory:
// reading one key, and the edit that writing one key makes. The file
// wrappers add nothing but the file access.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace keepvault::profile {

// Copies the key's value into `value` as GetPrivateProfileStringA does with a
// buffer of profile_value_capacity: trimmed, one pair of matching quotes
// removed, at most 2047 characters and a NUL. Returns the length copied; 0
// (an empty text) when the section or the key is missing or the key's line
// has no "=".
std::size_t read_value(std::string_view text, std::string_view section, std::string_view key,
                       std::span<char, platform::profile_value_capacity> value);

// The file's bytes after writing `value` under the key, as
// WritePrivateProfileStringA edits them in place: only the key's line
// changes, or one line (and the section header) is added. None when the key
// already holds exactly that value, so that nothing needs writing.
std::optional<std::string> edit_text(std::string_view text, std::string_view section,
                                     std::string_view key, std::string_view value);

}  // namespace keepvault::profile
