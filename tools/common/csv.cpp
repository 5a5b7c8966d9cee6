/*
 * Writes single CSV fields and reads records back. A CsvReader carries its position and line count
 * from one next call to the following one, each taking one record, and split_csv_line accepts a
 * text only when a single call uses it up.
 */
#include "csv.h"

namespace keepvault::tools {

std::string csv_field(std::string_view text, char separator) {
  const char special[] = {separator, '"', '\r', '\n'};
  // A field with no special character goes out bare. Otherwise it is wrapped and its quotes
  // doubled: a"b becomes "a""b".
  if (text.find_first_of(std::string_view(special, sizeof special)) == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

CsvReader::CsvReader(std::string_view text, char separator) : text_(text), separator_(separator) {
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  if (text_.starts_with(byte_order_mark)) at_ = byte_order_mark.size();
}

std::optional<std::vector<std::string>> CsvReader::next() {
  // Starting with one field keeps fields.back() valid from the first character on.
  std::vector<std::string> fields(1);
  bool quoted = false;
  while (at_ < text_.size()) {
    const char c = text_[at_++];
    const bool crlf = c == '\r' && at_ < text_.size() && text_[at_] == '\n';
    if (quoted) {
      if (c == '"' && at_ < text_.size() && text_[at_] == '"') {
        fields.back() += '"';
        ++at_;
      } else if (c == '"') {
        quoted = false;
      } else {
        // A CR LF is one line end: counted at its LF.
        if ((c == '\r' && !crlf) || c == '\n') ++line_;
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == separator_) {
      fields.emplace_back();
    } else if (c == '\r' || c == '\n') {
      if (crlf) ++at_;
      ++line_;
      return fields;
    } else {
      fields.back() += c;
    }
  }
  if (quoted) return std::nullopt;
  return fields;
}

std::optional<std::vector<std::string>> split_csv_line(std::string_view line) {
  CsvReader reader(line);
  std::optional<std::vector<std::string>> fields = reader.next();
  // An unquoted line break ends the record early: in "a\nb" the b is left over, so there is no
  // value.
  if (!reader.at_end()) return std::nullopt;
  return fields;
}

}  // namespace keepvault::tools
