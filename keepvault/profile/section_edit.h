#pragma once
// An edit of one section of a file read a piece at a time, so that a save
// need not hold the file whole: the section is gathered as a load gathers it
// and edited as edit_values edits a text, and the result is told as one
// splice of the file, whose other bytes a save copies through as they stand.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "profile/profile_text.h"
#include "profile/section_gatherer.h"

namespace keepvault::profile {

// The edited file: the present one with its bytes [begin, end) replaced by
// `text`, as a save writes it.
using platform::FileSplice;

class SectionEdit {
 public:
  // The preconditions of edit_values; `section` and `writes` outlive the
  // edit.
  SectionEdit(std::string_view section, std::span<const KeyWrite> writes)
      : gatherer_(section), section_(section), writes_(writes) {}

  // The file's next piece. False once the section has ended: the rest of the
  // file cannot change the edit.
  bool add(std::string_view piece);

  // After the last piece: the splice that makes edit_values(file, section,
  // writes) of the file, or none where that is none (the file already holds
  // every value). Holds the section and its edited text, nothing more.
  std::optional<FileSplice> finish();

 private:
  SectionGatherer gatherer_;
  std::string_view section_;
  std::span<const KeyWrite> writes_;
  std::uint64_t size_ = 0;  // of the pieces added
  char last_ = '\0';        // the last byte added
};

}  // namespace keepvault::profile
