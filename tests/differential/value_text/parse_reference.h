#pragma once
// The ext80 that glibc's strtold reads from a value text (x87 extended on
// x86-64, rounded to nearest exactly), or no value where the text lacks the
// value text's form or strtold reports an overflow.

#include <optional>
#include <string>
#include <string_view>

#include "ext80/ext80.h"

namespace keepvault::differential {

// The text that strtold reads whole to a value text's value, in the C locale:
// spaces dropped, "." for the separator, a "0" before the mantissa and the
// exponent's digits (the form allows none); the words as they are. No text
// where text lacks the form, which a POSIX regular expression checks apart
// from the library's scanner. The separators are "." and ",", which a
// locale's one-byte mark is.
std::optional<std::string> strtold_input(std::string_view text);

std::optional<ext80> reference_parse(std::string_view text);

}  // namespace keepvault::differential
