#pragma once
// A file that a tool reads whole, as a user names it.

#include <string>

namespace keepvault::tools {

// How messages name the input: "<stdin>" for "-", otherwise the operand.
std::string input_name(const std::string& operand);

// The bytes of the file, or of standard input for "-", as they are (no line
// end or Ctrl-Z is translated). Throws std::runtime_error "NAME: cannot read:
// REASON", with the system's reason; a directory is refused.
std::string read_input_file(const std::string& operand);

}  // namespace keepvault::tools
