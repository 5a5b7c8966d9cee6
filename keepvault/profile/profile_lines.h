#pragma once
// The lines of a profile (INI) text as the Windows profile service sees them,
// and where the keys of one section stand among them. Works on the text's
// bytes alone, so that the reader and the editor share one view of the file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "profile/profile_text.h"

namespace keepvault::profile {

// The bytes that the service trims from both ends of lines, names and values:
// space, tab, vertical tab, form feed and the DOS end-of-file mark 0x1A (CR and
// LF end lines and never reach a line's text).
// Tested as a bit of one word: every line, name and value is trimmed at both
// ends, and five compares a byte cost more than the rest of the trim.
constexpr bool is_blank(char c) {
  constexpr std::uint64_t blanks = 1ull << ' ' | 1ull << '\t' | 1ull << '\v' | 1ull << '\f' | 1ull << '\x1a';
  const auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' && (blanks >> byte & 1) != 0;
}

constexpr std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Names are compared trimmed and without regard to ASCII letter case.
bool same_name(std::string_view a, std::string_view b);

// Where the header line of the first section named `section` (trimmed)
// starts, or npos; where the first header line (of any section) at or after
// `from` starts, or npos. Lines before a header cost a byte search, not a
// parse.
std::size_t find_section(std::string_view text, std::string_view section);
std::size_t next_header(std::string_view text, std::size_t from);

// Where the line from `begin` ends: at its first CR or LF, or the text's end.
std::size_t line_end(std::string_view text, std::size_t begin);

// One line: the bytes before its break, and its own break (CR LF, CR or LF;
// empty at the end of a text without a final break). A run of several breaks
// is one line's break plus blank lines, which the service ignores.
struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;        // just past the last byte before the break
  std::size_t break_end = 0;  // just past the line's own break
};

// Where one key of the section stands: the first line of its name.
struct KeyLine {
  std::optional<Line> line;               // none: the section has no such line
  std::string_view name;                  // the key's name as the file spells it
  std::optional<std::string_view> value;  // trimmed; none for a line without "="
};

// Where the section stands. Only the first section of the name counts.
struct SectionPlace {
  bool found = false;
  // Where a new line of the section goes: just after the break of its header
  // or of its last non-blank line; that line may end the text without a break.
  std::size_t insert_at = 0;
  bool insert_needs_break = false;
};

// One pass over the text: the section, and in it the line of each of `keys`
// (lines[i] for keys[i]). Lines outside the section cost a byte search, not a
// parse. Precondition: lines.size() == keys.size() <= max_keys, every line
// as KeyLine{} makes it; section and keys trimmed.
SectionPlace find_keys(std::string_view text, std::string_view section, std::span<const std::string_view> keys,
                       std::span<KeyLine> lines);

}  // namespace keepvault::profile
