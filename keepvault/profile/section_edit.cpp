#include "profile/section_edit.h"

#include <utility>

namespace keepvault::profile {

bool SectionEdit::add(std::string_view piece) {
  if (!piece.empty()) {
    size_ += piece.size();
    last_ = piece.back();
  }
  return gatherer_.add(piece);
}

std::optional<FileSplice> SectionEdit::finish() {
  gatherer_.end_of_file();
  if (gatherer_.found()) {
    const std::uint64_t begin = gatherer_.begins_at();
    const std::string section_text = gatherer_.take();
    std::optional<std::string> edited = edit_values(section_text, section_, writes_);
    if (!edited) return std::nullopt;
    return FileSplice{begin, begin + section_text.size(), std::move(*edited)};
  }
  // A file without the section gets it at its end, on a line of its own:
  // edit_values of the file's last byte alone (which holds no header) tells
  // whether that takes a break first.
  const std::size_t kept = size_ == 0 ? 0 : 1;
  std::optional<std::string> edited = edit_values(std::string_view(&last_, kept), section_, writes_);
  if (!edited) return std::nullopt;
  return FileSplice{size_ - kept, size_, std::move(*edited)};
}

}  // namespace keepvault::profile
