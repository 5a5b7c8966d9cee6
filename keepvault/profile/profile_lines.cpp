#include "profile/profile_lines.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace keepvault::profile {

namespace {

bool is_break(char c) { return c == '\r' || c == '\n'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The line that starts at `begin` and the start of the line after it.
// (A plain scan: find_first_of searches its set once for every byte.)
Line line_at(std::string_view text, std::size_t begin, std::size_t& next) {
  Line line{begin, begin, 0};
  while (line.end < text.size() && !is_break(text[line.end])) ++line.end;
  next = line.end;
  while (next < text.size() && is_break(text[next])) ++next;
  const std::size_t own_break = text.compare(line.end, 2, "\r\n") == 0 ? 2 : 1;
  line.break_end = std::min(line.end + own_break, next);
  return line;
}

// The start of the first line at or after `from` whose first non-blank byte
// is "[", or npos. Only a header can change what follows, so
// the lines before it are passed over by a search for its bracket: each "["
// found is checked against what precedes it on its line.
std::size_t next_bracket_line(std::string_view text, std::size_t from) {
  while (from < text.size()) {
    const void* found = std::memchr(text.data() + from, '[', text.size() - from);
    if (found == nullptr) break;
    const auto bracket = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    std::size_t begin = bracket;
    while (begin > 0 && is_blank(text[begin - 1])) --begin;
    if (begin == 0 || is_break(text[begin - 1])) return begin;
    from = bracket + 1;
  }
  return std::string_view::npos;
}

// A header runs from "[" to the line's last "]"; without a "]" the line is an
// entry. `line` is trimmed and not empty.
std::optional<std::string_view> header_name(std::string_view line) {
  if (line.front() != '[') return std::nullopt;
  const std::size_t close = line.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim_blanks(line.substr(1, close - 1));
}

}  // namespace

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

SectionPlace find_keys(std::string_view text, std::string_view section,
                       std::span<const std::string_view> keys, std::span<KeyLine> lines) {
  assert(lines.size() == keys.size());
  std::ranges::fill(lines, KeyLine{});
  SectionPlace place;
  bool inside = false;
  // A line that cannot start a section is of no interest outside one.
  for (std::size_t next = 0, begin = 0; begin < text.size(); begin = next) {
    if (!inside) {
      begin = next_bracket_line(text, begin);
      if (begin == std::string_view::npos) break;
    }
    const Line line = line_at(text, begin, next);
    const std::string_view content = trim_blanks(text.substr(line.begin, line.end - line.begin));
    if (content.empty()) continue;
    if (const auto name = header_name(content)) {
      if (inside) break;
      inside = same_name(*name, section);
      if (!inside) continue;
      place.found = true;
    } else if (!inside) {
      continue;
    } else {
      const std::size_t equals = content.find('=');
      const std::string_view key = trim_blanks(content.substr(0, equals));
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (lines[i].line || !same_name(key, keys[i])) continue;
        lines[i].line = line;
        lines[i].name = key;
        if (equals != std::string_view::npos) lines[i].value = trim_blanks(content.substr(equals + 1));
        break;
      }
    }
    place.insert_at = line.break_end;
    place.insert_needs_break = line.break_end == line.end;
  }
  return place;
}

}  // namespace keepvault::profile
