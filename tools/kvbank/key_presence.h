#pragma once
// Which of a bank's keys a file holds at all. The profile service reads a
// missing key and an empty one alike, as the empty text; to say which it is,
// this looks at the file's lines the way the service finds a key.

#include <bitset>
#include <string_view>

namespace keepvault::tools {

// Bit i: the first "Permanent" section holds a line for key "Memory<i>".
// Lines end at CR or LF; section and key names are trimmed of blanks and
// compared without regard to letter case; a key line splits at its first '='.
std::bitset<16> present_bank_keys(std::string_view file);

}  // namespace keepvault::tools
