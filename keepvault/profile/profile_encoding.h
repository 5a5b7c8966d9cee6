#pragma once
// How a profile file's bytes become the text that the engine reads and edits.
// A file that begins with a UTF-16 byte order mark (little- or big-endian) is
// UTF-16, as Windows' profile service reads and rewrites it; any other file is
// bytes as they stand (a UTF-8 mark included, which then spoils the first
// line as on Windows).

#include <string>
#include <string_view>

namespace keepvault::profile {

enum class Encoding { bytes, utf16_le, utf16_be };

Encoding encoding_of(std::string_view file);

// The text of a UTF-16 file without its mark, as generalised UTF-8: ASCII
// stays itself and every other code unit sequence, lone surrogates and an odd
// last byte included, becomes bytes above 0x7F that encode_text turns back
// into the same units. Precondition: encoding_of(file) is a UTF-16 encoding.
std::string decode_text(std::string_view file, Encoding encoding);

// The file's bytes for a text in `encoding`: the text itself for bytes, the
// mark and the UTF-16 units otherwise, so that
// encode_text(decode_text(f, e), e) == f for every file f of encoding e.
std::string encode_text(std::string_view text, Encoding encoding);

}  // namespace keepvault::profile
