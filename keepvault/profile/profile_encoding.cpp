/*
 * Converts UTF-16 profile files to a byte text that the line functions can search, and back again
 * after an edit. encoding_of picks the encoding from the first two bytes, and the same value must
 * be handed to decode_text and later to encode_text, since the decoded text no longer carries the
 * mark. Files kept as bytes skip decoding; for them editable_text decides whether a UTF-8 mark
 * stays in front of the text to be edited.
 */
#include "profile/profile_encoding.h"

#include <cassert>
#include <cstdint>

#include "profile/profile_lines.h"

namespace keepvault::profile {

namespace {

constexpr std::string_view utf16_le_mark = "\xFF\xFE";
constexpr std::string_view utf16_be_mark = "\xFE\xFF";

// Reads two bytes, so i + 1 must lie inside the file; decode_text ensures this by stopping at an
// even end.
std::uint16_t unit_at(std::string_view file, std::size_t i, Encoding encoding) {
  const auto first = static_cast<unsigned char>(file[i]);
  const auto second = static_cast<unsigned char>(file[i + 1]);
  return encoding == Encoding::utf16_le ? static_cast<std::uint16_t>(first | second << 8)
                                        : static_cast<std::uint16_t>(first << 8 | second);
}

void put_unit(std::string& file, std::uint32_t unit, Encoding encoding) {
  const auto high = static_cast<char>(unit >> 8);
  const auto low = static_cast<char>(unit & 0xFF);
  if (encoding == Encoding::utf16_le) {
    file.push_back(low);
    file.push_back(high);
  } else {
    file.push_back(high);
    file.push_back(low);
  }
}

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// For example 0xE9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
void put_code_point(std::string& text, std::uint32_t c) {
  auto put = [&](std::uint32_t byte) { text.push_back(static_cast<char>(byte)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | c >> 6);
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {  // lone surrogates too: the generalisation
    put(0xE0 | c >> 12);
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | c >> 18);
    put(0x80 | (c >> 12 & 0x3F));
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

// The code point of the sequence at text[i], and its length; a byte that
// starts no whole sequence stands for itself.
std::uint32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // Zero marks a continuation byte, 0x80 to 0xBF, which cannot start a sequence.
  length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || i + length > text.size()) {
    length = 1;
    return lead;
  }
  // The shift leaves the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  std::uint32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) {
      // Only the lead is consumed, so the bytes after it are each examined again as possible
      // starts.
      length = 1;
      return lead;
    }
    c = c << 6 | (next & 0x3F);
  }
  return c;
}

}  // namespace

Encoding encoding_of(std::string_view file) {
  if (file.starts_with(utf16_le_mark)) return Encoding::utf16_le;
  if (file.starts_with(utf16_be_mark)) return Encoding::utf16_be;
  return Encoding::bytes;
}

std::string decode_text(std::string_view file, Encoding encoding) {
  assert(encoding != Encoding::bytes && encoding_of(file) == encoding);
  std::string text;
  text.reserve(file.size() / 2);
  // An odd last byte belongs to no unit and is left out.
  const std::size_t end = file.size() & ~std::size_t{1};
  for (std::size_t i = 2; i < end; i += 2) {
    std::uint32_t unit = unit_at(file, i, encoding);
    if (is_high_surrogate(unit) && i + 2 < end && is_low_surrogate(unit_at(file, i + 2, encoding))) {
      // D83D DE00 gives 0x3D << 10 | 0x200, which is 0xF600, and so 0x1F600. A high surrogate with
      // no low one after it falls through and is stored alone as three bytes.
      unit = 0x10000 + ((unit - 0xD800) << 10 | (unit_at(file, i + 2, encoding) - 0xDC00u));
      i += 2;
    }
    put_code_point(text, unit);
  }
  return text;
}

bool mark_hides_header(std::string_view file, std::string_view section) {
  if (!file.starts_with(utf8_mark)) return false;
  const std::string_view rest = file.substr(utf8_mark.size());
  // Cutting the text to its first line keeps a later section of the same name from matching.
  return find_section(rest.substr(0, line_end(rest, 0)), section) == 0;
}

std::string_view editable_text(std::string_view file, std::string_view section) {
  // The mark stands before the "[", so a search of the whole file can only find a later header of
  // that name; the edit then belongs there and the mark stays.
  if (mark_hides_header(file, section) && find_section(file, section) == std::string_view::npos) {
    return file.substr(utf8_mark.size());
  }
  return file;
}

std::string encode_text(std::string_view text, Encoding encoding) {
  if (encoding == Encoding::bytes) return std::string(text);
  std::string file(encoding == Encoding::utf16_le ? utf16_le_mark : utf16_be_mark);
  // Enough for any text: a unit uses up at least one byte, and a surrogate pair uses four.
  file.reserve(2 + 2 * text.size());
  for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
    const std::uint32_t c = code_point_at(text, i, length);
    if (c >= 0x10000) {
      put_unit(file, 0xD800 + ((c - 0x10000) >> 10), encoding);
      put_unit(file, 0xDC00 + ((c - 0x10000) & 0x3FF), encoding);
    } else {
      put_unit(file, c, encoding);
    }
  }
  return file;
}

}  // namespace keepvault::profile
