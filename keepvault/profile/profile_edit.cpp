/*
 * Turns a batch of key writes for one section into the whole new text, or into nothing when each
 * key's line already holds its value. A single find_keys call locates the keys, and the writes are
 * then split into lines to replace and keys to add. The old text is copied forward once, with the
 * changes woven in.
 */
#include <algorithm>
#include <array>
#include <cassert>

#include "profile/profile_lines.h"
#include "profile/profile_text.h"

namespace keepvault::profile {

namespace {

constexpr std::string_view crlf = "\r\n";

// Blanks at the end of a value are kept and written out as given.
std::string_view without_leading_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

void append_entry(std::string& text, std::string_view key, std::string_view value) {
  text.append(key).append("=").append(value).append(crlf);
}

}  // namespace

std::optional<std::string> edit_values(std::string_view text, std::string_view section,
                                       std::span<const KeyWrite> writes) {
  assert(writes.size() <= max_keys);
  section = trim_blanks(section);
  std::array<KeyWrite, max_keys> wanted;
  std::array<std::string_view, max_keys> keys;
  const std::size_t count = writes.size();
  for (std::size_t i = 0; i < count; ++i) {
    wanted[i] = {trim_blanks(writes[i].key), without_leading_blanks(writes[i].value)};
    keys[i] = wanted[i].key;
    assert(std::none_of(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(i),
                        [&](std::string_view k) { return same_name(k, keys[i]); }));
  }
  std::array<KeyLine, max_keys> lines;
  const SectionPlace place = find_keys(text, section, std::span(keys).first(count), std::span(lines).first(count));

  // The lines to replace, in the order they stand, and the keys to add.
  std::array<std::size_t, max_keys> replaced_keys, added_keys;
  std::size_t replaced_count = 0, added_count = 0;
  std::size_t size = text.size();
  for (std::size_t i = 0; i < count; ++i) {
    const KeyWrite& write = wanted[i];
    if (!lines[i].line) {
      added_keys[added_count++] = i;
      size += write.key.size() + write.value.size() + 3;
    } else if (lines[i].value != write.value) {
      // A line without "=" has no value, which differs even from an empty one, so it is rewritten
      // as "name=".
      replaced_keys[replaced_count++] = i;
      size += write.value.size() + 1;
    }
  }
  const auto replaced = std::span(replaced_keys).first(replaced_count);
  const auto added = std::span(added_keys).first(added_count);
  if (replaced.empty() && added.empty()) return std::nullopt;
  // The copy below only moves forward: were a later line handled first, line.begin - copied would
  // wrap around for the earlier one.
  std::ranges::sort(replaced, {}, [&](std::size_t i) { return lines[i].line->begin; });

  std::string edited;
  // The six bytes are the two brackets, the header's CR LF and a CR LF that may be needed before
  // it.
  edited.reserve(size + section.size() + 6);
  std::size_t copied = 0;
  for (const std::size_t i : replaced) {
    // The whole line becomes name=value, with no blanks; the name keeps the
    // file's letter case, as Wine keeps it.
    const Line& line = *lines[i].line;
    edited.append(text.substr(copied, line.begin - copied));
    edited.append(lines[i].name).append("=").append(wanted[i].value);
    // Stopping before the break leaves the line's own CR, LF or CR LF to be copied unchanged.
    copied = line.end;
  }
  if (added.empty()) return edited.append(text.substr(copied));
  if (place.found) {
    // Replaced lines belong to the section, so insert_at is never before copied.
    edited.append(text.substr(copied, place.insert_at - copied));
    if (place.insert_needs_break) edited.append(crlf);
    for (const std::size_t i : added) append_entry(edited, wanted[i].key, wanted[i].value);
    return edited.append(text.substr(place.insert_at));
  }
  edited.append(text.substr(copied));
  // "a=1" without a final break becomes "a=1", CR LF, then the header; an empty text gets no
  // leading break.
  if (!edited.empty() && edited.back() != '\r' && edited.back() != '\n') edited.append(crlf);
  edited.append("[").append(section).append("]").append(crlf);
  for (const std::size_t i : added) append_entry(edited, wanted[i].key, wanted[i].value);
  return edited;
}

}  // namespace keepvault::profile
