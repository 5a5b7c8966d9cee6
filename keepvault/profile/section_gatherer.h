#pragma once
// One section of a profile file gathered from the file read a piece at a
// time, so that a large file need not be held whole: a read of the gathered
// text finds what a read of the whole file finds.

#include <cstdint>
#include <string>
#include <string_view>

namespace keepvault::profile {

class SectionGatherer {
 public:
  explicit SectionGatherer(std::string_view section) : section_(section) {}

  // The file's next piece. False once the section has ended: the rest of
  // the file cannot change what a read finds.
  bool add(std::string_view piece) { return add(piece, false); }

  // The file's last piece, which must outlive the text: a section that
  // begins in it is not copied, and neither is one that ends in the piece
  // where it begins (the usual file is one piece).
  void add_last(std::string_view piece) { add(piece, true); }

  // After the last piece: a last line without a break may be the header
  // (of a section with no lines, which a read finds no key in, but an edit
  // writes into).
  void end_of_file();

  // The section's header line and its lines up to the next header, or the
  // empty text for a file without the section. Whole after the last add.
  std::string_view text() const {
    return !inside_ ? std::string_view{} : in_piece_ ? in_piece_text_ : std::string_view(gathered_);
  }
  std::string take() { return in_piece_ ? std::string(text()) : inside_ ? std::move(gathered_) : std::string(); }

  // Whether the file has the section, and where its header line begins:
  // the gathered text is the file's bytes from there on.
  bool found() const { return inside_; }
  std::uint64_t begins_at() const { return begins_at_; }

 private:
  bool add(std::string_view piece, bool last);
  // Where the next header among the whole lines of `text` (the section from
  // its header on) begins, or npos; the lines looked at are not looked at
  // again.
  std::size_t next_header_in(std::string_view text);

  std::string section_;
  std::string gathered_;            // before the section: the last line, not yet whole; then from the header on
  std::string_view in_piece_text_;  // the section, where it lies in the piece that outlives it
  std::size_t checked_ = 0;         // inside: where the lines not yet looked at begin
  std::uint64_t added_ = 0;         // the bytes of the pieces added before the present one
  std::uint64_t begins_at_ = 0;
  bool inside_ = false;
  bool in_piece_ = false;
  bool done_ = false;
};

}  // namespace keepvault::profile
