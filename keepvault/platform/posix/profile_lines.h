#pragma once
// The lines of a profile (INI) text as the Windows profile service sees them,
// and where a key of a section stands among them. Works on the file's bytes
// alone, so that the reader and the editor share one view of the file.

#include <cstddef>
#include <optional>
#include <string_view>

namespace keepvault::profile {

// The bytes that the service trims from both ends of lines, names and values:
// space, tab, vertical tab, form feed and the DOS end-of-file mark 0x1A (CR and
// LF end lines and never reach a line's text).
bool is_blank(char c);
std::string_view trim_blanks(std::string_view text);

// One line: the bytes before its break, and its own break (CR LF, CR or LF;
// empty at the end of a text without a final break). A run of several breaks
// is one line's break plus blank lines, which the service ignores.
struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;        // just past the last byte before the break
  std::size_t break_end = 0;  // just past the line's own break
};

// Where a key of a section stands. Only the first section of the name counts,
// and in it only the first line of the key's name.
struct KeyPlace {
  bool section_found = false;
  // Where a new line of the section goes: just after the break of its header
  // or of its last non-blank line; that line may end the text without a break.
  std::size_t insert_at = 0;
  bool insert_needs_break = false;
  std::optional<Line> entry;              // the key's line
  std::string_view entry_name;            // the key's name as the file spells it
  std::optional<std::string_view> value;  // trimmed; none for a line without "="
};

// Names are compared trimmed and without regard to ASCII letter case.
KeyPlace find_key(std::string_view text, std::string_view section, std::string_view key);

}  // namespace keepvault::profile
