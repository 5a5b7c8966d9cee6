#include "store/bank_file_path.h"

#include "store/bank_names.h"

namespace keepvault::store {

namespace {

bool is_delimiter(char c, const PathConvention& convention) {
  return c == convention.separator || (convention.colon_delimits && c == ':');
}

}  // namespace

std::string_view executable_directory(std::string_view executable_path, const PathConvention& convention) {
  // A path of ASCII bytes alone (the usual one) holds no double-byte
  // character, as no code page has an ASCII lead byte: its directory ends at
  // its last delimiter, found from the end. All its bytes are OR-ed without
  // a branch, which the compiler does many at a step.
  unsigned char bytes_ored = 0;
  for (const char c : executable_path) bytes_ored |= static_cast<unsigned char>(c);
  if (bytes_ored < 0x80) {
    std::size_t directory_length = executable_path.size();
    while (directory_length > 0 && !is_delimiter(executable_path[directory_length - 1], convention)) {
      --directory_length;
    }
    return executable_path.substr(0, directory_length);
  }
  // Otherwise forwards, so that a double-byte character is taken whole: its
  // second byte may have the value of a backslash without being one.
  std::size_t directory_length = 0;
  for (std::size_t i = 0; i < executable_path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(executable_path[i]);
    if (convention.is_lead_byte(byte) && i + 1 < executable_path.size()) {
      ++i;
    } else if (is_delimiter(executable_path[i], convention)) {
      directory_length = i + 1;
    }
  }
  return executable_path.substr(0, directory_length);
}

std::string bank_file_path(std::string_view executable_path, std::int64_t bank_number,
                           const PathConvention& convention) {
  const std::string_view directory = executable_directory(executable_path, convention);
  const std::string name = bank_file_name(bank_number);
  std::string path;
  path.reserve(directory.size() + bank_data_directory.size() + 1 + name.size());
  return path.append(directory).append(bank_data_directory).append(1, convention.separator).append(name);
}

}  // namespace keepvault::store
