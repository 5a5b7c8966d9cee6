/*
 * Finds a key in profile text and, for a caller that wants to add it, the place where a new line
 * belongs. find_key takes the text line by line from line_at, has parse classify each and
 * remembers whether it is inside the wanted section. Names and values in the result are views into
 * the caller's text, which must outlive them.
 */
#include "platform/posix/profile_lines.h"

#include <algorithm>

namespace keepvault::profile {

namespace {

bool is_break(char c) { return c == '\r' || c == '\n'; }

// Folds ASCII letters only; other bytes must match exactly.
bool same_name(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// The line that starts at `begin` and the start of the line after it.
// (A plain scan: find_first_of searches its set once for every byte.)
Line line_at(std::string_view text, std::size_t begin, std::size_t& next) {
  Line line{begin, begin, 0};
  while (line.end < text.size() && !is_break(text[line.end])) ++line.end;
  // Steps over the whole run of breaks, so empty lines are skipped and the scan always advances.
  next = line.end;
  while (next < text.size() && is_break(text[next])) ++next;
  // The line's own break alone, so that an insertion lands before any empty lines: in
  // "k=1\r\n\r\n[b]" break_end is 5 and next is 7. At the end of the text the minimum keeps it
  // from passing the end.
  const std::size_t own_break = text.compare(line.end, 2, "\r\n") == 0 ? 2 : 1;
  line.break_end = std::min(line.end + own_break, next);
  return line;
}

struct ParsedLine {
  enum class Kind { blank, section, entry } kind = Kind::blank;
  std::string_view name;
  std::optional<std::string_view> value;
};

// A header runs from "[" to the last "]"; without a "]" the line is an entry.
ParsedLine parse(std::string_view line) {
  const std::string_view text = trim_blanks(line);
  if (text.empty()) return {};
  if (text.front() == '[') {
    if (const std::size_t close = text.rfind(']'); close != std::string_view::npos) {
      return {ParsedLine::Kind::section, trim_blanks(text.substr(1, close - 1)), std::nullopt};
    }
  }
  // The first "=" splits, so "a=b=c" is a with the value "b=c".
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return {ParsedLine::Kind::entry, text, std::nullopt};
  return {ParsedLine::Kind::entry, trim_blanks(text.substr(0, equals)),
          trim_blanks(text.substr(equals + 1))};
}

}  // namespace

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

KeyPlace find_key(std::string_view text, std::string_view section, std::string_view key) {
  section = trim_blanks(section);
  key = trim_blanks(key);
  KeyPlace place;
  bool inside = false;
  for (std::size_t next = 0, begin = 0; begin < text.size(); begin = next) {
    const Line line = line_at(text, begin, next);
    const ParsedLine parsed = parse(text.substr(line.begin, line.end - line.begin));
    if (parsed.kind == ParsedLine::Kind::blank) continue;
    if (parsed.kind == ParsedLine::Kind::section) {
      // Any next header ends the search, even one that repeats the name.
      if (inside) break;
      inside = same_name(parsed.name, section);
      if (!inside) continue;
      place.section_found = true;
    } else if (!inside) {
      continue;
    } else if (!place.entry && same_name(parsed.name, key)) {
      place.entry = line;
      place.entry_name = parsed.name;
      place.value = parsed.value;
    }
    // Moves on with the header and each entry, but not with blank lines.
    place.insert_at = line.break_end;
    place.insert_needs_break = line.break_end == line.end;
  }
  return place;
}

}  // namespace keepvault::profile
