#pragma once
// CSV as spreadsheets write and read it (RFC 4180), with the line ends of
// every system and the separator of the user's spreadsheet: ',' by default,
// ';' where the decimal mark is a comma.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keepvault::tools {

// A field, quoted when it holds the separator, a quote or a line break.
std::string csv_field(std::string_view text, char separator = ',');

// The records of a CSV text, one after the other: a record ends at a CR LF,
// an LF, a CR or the end of the text; a quoted field may hold any of them,
// and "" for a quote. A UTF-8 byte order mark at the start is skipped.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text, char separator = ',');

  bool at_end() const { return at_ == text_.size(); }
  // The line on which the next record starts, from 1.
  std::size_t line() const { return line_; }
  // The next record's fields (an empty line is one empty field); no value
  // when a quoted field is not closed, which leaves the reader at the end.
  std::optional<std::vector<std::string>> next();

 private:
  std::string_view text_;
  char separator_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

// The fields of one line (without its line break); no value when a quoted
// field is not closed.
std::optional<std::vector<std::string>> split_csv_line(std::string_view line);

}  // namespace keepvault::tools
