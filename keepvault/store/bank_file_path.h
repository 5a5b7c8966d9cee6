#pragma once
// Where a bank's file lies: beside the host's executable, in "Data", named
// after the bank number.

#include <cstdint>
#include <string>
#include <string_view>

namespace keepvault::store {

// How the system spells paths.
struct PathConvention {
  char separator;                       // ends a directory; also the one the bank file's path adds
  bool colon_delimits;                  // a drive ("C:") ends the directory too
  bool (*is_lead_byte)(unsigned char);  // starts a double-byte character, whose
                                        // second byte is never a delimiter
};

// The directory of `executable_path`: the text up to and including its last
// delimiter, or the empty text when it has none.
std::string_view executable_directory(std::string_view executable_path, const PathConvention& convention);

// The full path of the bank's file: the executable's directory, "Data", the
// separator, "Keepvault", the bank number in decimal and ".ini".
std::string bank_file_path(std::string_view executable_path, std::int64_t bank_number,
                           const PathConvention& convention);

}  // namespace keepvault::store
