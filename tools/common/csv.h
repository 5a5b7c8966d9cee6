#pragma once
// CSV fields as spreadsheets write and read them (RFC 4180).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keepvault::tools {

// A field, quoted when it holds a comma, a quote or a line break.
std::string csv_field(std::string_view text);

// The fields of one line (without its line break); no value when a quoted
// field is not closed.
std::optional<std::vector<std::string>> split_csv_line(std::string_view line);

}  // namespace keepvault::tools
