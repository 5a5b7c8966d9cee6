/*
 * Builds the text that results from setting one key, leaving the input untouched. find_key decides
 * the case: an existing entry has its line replaced, a section without the key gains a line at the
 * insertion point, and a missing section is appended with its key. No text comes back when the
 * value already stands there.
 */
#include "platform/posix/profile_lines.h"
#include "platform/posix/profile_text.h"

namespace keepvault::profile {

namespace {

constexpr std::string_view crlf = "\r\n";

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  text.reserve(size);
  for (const std::string_view part : parts) text += part;
  return text;
}

std::string_view without_leading_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

std::optional<std::string> edit_text(std::string_view text, std::string_view section,
                                     std::string_view key, std::string_view value) {
  section = trim_blanks(section);
  key = trim_blanks(key);
  value = without_leading_blanks(value);
  const KeyPlace place = find_key(text, section, key);
  if (place.entry) {
    // An entry without "=" has no value, which differs from an empty one, so setting "" still
    // rewrites "k" as "k=".
    if (place.value == value) return std::nullopt;
    // The whole line becomes name=value, with no blanks; the name keeps the
    // file's letter case, as Wine keeps it.
    return joined({text.substr(0, place.entry->begin), place.entry_name, "=", value,
                   text.substr(place.entry->end)});
  }
  if (place.section_found) {
    return joined({text.substr(0, place.insert_at), place.insert_needs_break ? crlf : "", key,
                   "=", value, crlf, text.substr(place.insert_at)});
  }
  // Empty text needs no break first: s, k and v give "[s]\r\nk=v\r\n".
  const bool ends_with_break = text.empty() || text.back() == '\r' || text.back() == '\n';
  return joined({text, ends_with_break ? "" : crlf, "[", section, "]", crlf, key, "=", value, crlf});
}

}  // namespace keepvault::profile
