#pragma once
// How a profile file's bytes become the text that the engine reads and edits.
// A file that begins with a UTF-16 byte order mark (little- or big-endian) is
// UTF-16, as Windows' profile service reads and rewrites it; any other file is
// bytes as they stand (a UTF-8 mark included, which then spoils the first
// line as on Windows: the header of a file that Notepad saved as "UTF-8" is
// none to the service).

#include <string>
#include <string_view>

namespace keepvault::profile {

enum class Encoding { bytes, utf16_le, utf16_be };

Encoding encoding_of(std::string_view file);

// The text of a UTF-16 file without its mark, as generalised UTF-8: ASCII
// stays itself and every other code unit sequence, lone surrogates included,
// becomes bytes above 0x7F that encode_text turns back into the same units.
// An odd last byte belongs to no unit and is left out, as the service leaves
// it. Precondition: encoding_of(file) is a UTF-16 encoding.
std::string decode_text(std::string_view file, Encoding encoding);

// The file's bytes for a text in `encoding`: the text itself for bytes, the
// mark and the UTF-16 units otherwise, so that
// encode_text(decode_text(f, e), e) == f for every file f of encoding e and
// of even size (of odd size: f without its last byte).
std::string encode_text(std::string_view text, Encoding encoding);

// The UTF-8 byte order mark.
inline constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";

// Whether the file (bytes) begins with a UTF-8 mark, and the header of
// `section` follows it on the first line: the mark hides it from the service.
bool mark_hides_header(std::string_view file, std::string_view section);

// The bytes in which an edit of `section` is made: the file without its mark
// where the mark hides the section's only header, so that the edit finds the
// section (and the service reads it again) instead of appending a second one;
// otherwise the file as it is.
std::string_view editable_text(std::string_view file, std::string_view section);

}  // namespace keepvault::profile
