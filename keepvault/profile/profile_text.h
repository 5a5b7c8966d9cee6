#pragma once
// The profile service's two operations on a file's text held in memory, for
// several keys of one section at once: reading their values, and the edit
// that writing them makes. The file access lies elsewhere.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace keepvault::profile {

// The most keys that one read or edit takes: a bank's sixteen, in one pass.
inline constexpr std::size_t max_keys = 16;

// The longest value text that a read gives, as GetPrivateProfileStringA with
// a buffer of 2048 characters: 2047 and the NUL.
inline constexpr std::size_t value_text_capacity = 2047;

// A key as a read finds it.
struct KeyValue {
  bool present = false;    // the section has a line of the key's name
  std::string_view value;  // what the service reads; empty when not present
};

// The values of `keys` in `section` (values[i] for keys[i]), as
// GetPrivateProfileStringA reads them: trimmed, cut at a NUL byte, one pair of
// matching quotes removed, at most value_text_capacity characters; the empty
// text for a missing section or key and for a line without "=". One pass over
// the text. Precondition: values.size() == keys.size() <= max_keys.
void read_values(std::string_view text, std::string_view section, std::span<const std::string_view> keys,
                 std::span<KeyValue> values);

struct KeyWrite {
  std::string_view key;
  std::string_view value;
};

// The text after writing each of `writes` under its key, as a sequence of
// WritePrivateProfileStringA calls edits a file in place: only a written key's
// line changes, missing keys (and the section header) are added after the
// section's last line. None when every key already holds exactly its value,
// so that nothing needs writing. Precondition: at most max_keys writes, no key
// written twice.
std::optional<std::string> edit_values(std::string_view text, std::string_view section,
                                       std::span<const KeyWrite> writes);

}  // namespace keepvault::profile
