#pragma once
// The value text of a double, written out on strings from glibc's exact
// "%.17e": 18 correctly rounded digits, then the 15-digit shortening and the
// notation rules applied character by character.

#include <string>

namespace keepvault::differential {

std::string reference_value_text(double value, char mark);

}  // namespace keepvault::differential
