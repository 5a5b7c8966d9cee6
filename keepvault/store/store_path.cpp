/*
 * Composes the path of a bank's file from the executable's own path, as text only, without
 * touching the file system. store_path takes the directory part from executable_directory and
 * appends the data directory and a file name that carries the bank number. The PathConvention
 * passed through both decides which characters delimit and which bytes start a double-byte
 * character.
 */
#include "store/store_path.h"

#include <charconv>
#include <limits>

namespace keepvault {

namespace {

constexpr std::string_view data_directory = "Data";
constexpr std::string_view file_stem = "Keepvault";
constexpr std::string_view file_extension = ".ini";
// "-9223372036854775808": the longest decimal int64.
constexpr std::size_t bank_digits_max = std::numeric_limits<std::int64_t>::digits10 + 2;

bool is_delimiter(char c, const PathConvention& convention) {
  return c == convention.separator || (convention.colon_delimits && c == ':');
}

}  // namespace

std::string_view executable_directory(std::string_view executable_path, const PathConvention& convention) {
  // Forwards, so that a double-byte character is taken whole: its second byte
  // may have the value of a backslash without being one.
  std::size_t directory_length = 0;
  for (std::size_t i = 0; i < executable_path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(executable_path[i]);
    if (convention.is_lead_byte(byte) && i + 1 < executable_path.size()) {
      ++i;
    } else if (is_delimiter(executable_path[i], convention)) {
      // The delimiter stays in the result, so "C:app.exe" gives "C:" where colons delimit; with no
      // delimiter the length stays 0 and the directory is empty.
      directory_length = i + 1;
    }
  }
  return executable_path.substr(0, directory_length);
}

std::string store_path(std::string_view executable_path, std::int64_t bank_number,
                       const PathConvention& convention) {
  char digits[bank_digits_max];
  // The buffer holds even the longest number, so the conversion cannot fail; it writes no
  // terminator, hence the length from ptr.
  const auto digits_end = std::to_chars(digits, digits + sizeof digits, bank_number).ptr;
  const std::string_view bank{digits, static_cast<std::size_t>(digits_end - digits)};

  const std::string_view directory = executable_directory(executable_path, convention);
  std::string path;
  path.reserve(directory.size() + data_directory.size() + 1 + file_stem.size() + bank.size() +
               file_extension.size());
  // No separator goes before the data directory: the directory is empty or already ends in its
  // delimiter. With a backslash as separator, "C:\Host\app.exe" and bank 3 give
  // "C:\Host\Data\Keepvault3.ini".
  path.append(directory).append(data_directory).append(1, convention.separator);
  path.append(file_stem).append(bank).append(file_extension);
  return path;
}

}  // namespace keepvault
