// The profile service's two operations on a text held in memory: reading
// keys' values and the edit that writing them makes.

#include "profile/profile_text.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "profile/profile_lines.h"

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

// --- The edit ---

namespace {

constexpr std::string_view crlf = "\r\n";

std::string_view without_leading_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

std::optional<std::string> edit_values(std::string_view text, std::string_view section,
                                       std::span<const KeyWrite> writes) {
  assert(writes.size() <= max_keys);
  section = trim_blanks(section);
  // Each write as the service takes it, and where its key stands.
  const std::size_t count = writes.size();
  std::array<KeyWrite, max_keys> wanted;
  std::array<std::string_view, max_keys> keys;
  for (std::size_t i = 0; i < count; ++i) {
    wanted[i] = {trim_blanks(writes[i].key), without_leading_blanks(writes[i].value)};
    keys[i] = wanted[i].key;
    assert(std::none_of(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(i),
                        [&](std::string_view k) { return same_name(k, keys[i]); }));
  }
  std::array<KeyLine, max_keys> lines;
  const SectionPlace place = find_keys(text, section, std::span(keys).first(count), std::span(lines).first(count));

  // The writes that change a line, in the order the lines stand, and those
  // that add one, in the order given.
  std::array<std::size_t, max_keys> changing, adding;
  std::size_t changing_count = 0, adding_count = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!lines[i].line) {
      adding[adding_count++] = i;
    } else if (lines[i].value != wanted[i].value) {
      changing[changing_count++] = i;
    }
  }
  const auto changed = std::span(changing).first(changing_count);
  const auto added = std::span(adding).first(adding_count);
  if (changed.empty() && added.empty()) return std::nullopt;
  std::ranges::sort(changed, {}, [&](std::size_t i) { return lines[i].line->begin; });

  std::string edited;
  const auto append_added = [&] {
    for (const std::size_t i : added) edited.append(wanted[i].key).append("=").append(wanted[i].value).append(crlf);
  };
  std::size_t copied = 0;
  for (const std::size_t i : changed) {
    // The whole line becomes name=value, with no blanks; the name keeps the
    // file's letter case, as Wine keeps it.
    const Line& line = *lines[i].line;
    edited.append(text.substr(copied, line.begin - copied));
    edited.append(lines[i].name).append("=").append(wanted[i].value);
    copied = line.end;
  }
  if (added.empty()) return edited.append(text.substr(copied));
  if (place.found) {
    edited.append(text.substr(copied, place.insert_at - copied));
    if (place.insert_needs_break) edited.append(crlf);
    append_added();
    return edited.append(text.substr(place.insert_at));
  }
  // No such section: it is added at the end, on a line of its own.
  edited.append(text.substr(copied));
  if (!edited.empty() && edited.back() != '\r' && edited.back() != '\n') edited.append(crlf);
  edited.append("[").append(section).append("]").append(crlf);
  append_added();
  return edited;
}

}  // namespace keepvault::profile
