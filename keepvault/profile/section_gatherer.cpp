#include "profile/section_gatherer.h"

#include <cassert>
#include <optional>

#include "profile/profile_lines.h"

namespace keepvault::profile {

namespace {

// Where the last CR or LF of `text` stands, or npos. find_last_of would
// search its set of two for every byte of a last line without a break.
std::size_t last_break_of(std::string_view text) {
  std::size_t at = text.size();
  while (at > 0 && text[at - 1] != '\r' && text[at - 1] != '\n') --at;
  return at == 0 ? std::string_view::npos : at - 1;
}

}  // namespace

bool SectionGatherer::add(std::string_view piece, bool last) {
  assert(!in_piece_);  // nothing follows the last piece
  if (done_) return false;
  const std::uint64_t piece_at = added_;
  added_ += piece.size();
  if (inside_) {
    gathered_.append(piece);
    const std::size_t next = next_header_in(gathered_);
    if (next == std::string_view::npos) return true;
    gathered_.resize(next);
    done_ = true;
    return false;
  }
  const std::size_t last_break = last_break_of(piece);
  if (last_break == std::string_view::npos) {
    gathered_.append(piece);  // still one line, not yet whole
    return true;
  }
  // The piece's whole lines begin at its start, or after the line begun
  // before, which, now whole, may be the header (then the piece is gathered).
  std::size_t lines_begin = 0;
  bool header_begun_before = false;
  if (!gathered_.empty()) {
    const std::size_t first_break = line_end(piece, 0);
    const std::size_t begun_before = gathered_.size();
    gathered_.append(piece.substr(0, first_break));
    header_begun_before = find_section(gathered_, section_) == 0;
    if (header_begun_before) {
      gathered_.append(piece.substr(first_break));
      begins_at_ = piece_at - begun_before;
    }
    lines_begin = first_break + 1;
  }
  std::optional<std::string_view> section;  // from the header on, where the piece holds it all
  if (!header_begun_before) {
    const std::size_t header = find_section(piece.substr(lines_begin, last_break + 1 - lines_begin), section_);
    if (header == std::string_view::npos) {
      gathered_ = piece.substr(last_break + 1);
      return true;
    }
    section = piece.substr(lines_begin + header);
    begins_at_ = piece_at + lines_begin + header;
  }
  inside_ = true;
  const std::string_view text = section.value_or(gathered_);
  checked_ = line_end(text, 0);
  const std::size_t next = next_header_in(text);
  if (section && (last || next != std::string_view::npos)) {
    in_piece_ = true;
    in_piece_text_ = section->substr(0, next);
  } else if (section) {
    gathered_ = *section;
  } else if (next != std::string_view::npos) {
    gathered_.resize(next);
  }
  done_ = next != std::string_view::npos;
  return !done_;
}

void SectionGatherer::end_of_file() {
  if (inside_ || find_section(gathered_, section_) != 0) return;
  inside_ = true;
  begins_at_ = added_ - gathered_.size();
}

std::size_t SectionGatherer::next_header_in(std::string_view text) {
  const std::size_t last_break = last_break_of(text);
  if (last_break == std::string_view::npos || last_break < checked_) return std::string_view::npos;
  const std::size_t next = next_header(text.substr(0, last_break + 1), checked_);
  if (next == std::string_view::npos) checked_ = last_break + 1;
  return next;
}

}  // namespace keepvault::profile
