#pragma once
// The value text's form and glibc's reading of it, apart from the library's
// scanner: what the differential tests and the fuzz target hold ParseValue
// to. Native trees only (glibc's strtold on the x87 extended long double).

#include <optional>
#include <string_view>

#include "ext80/ext80.h"

namespace keepvault::test {

// Whether text has the value text's form, as a POSIX regular expression
// checks it. Its separators are "." and ",", which a locale's one-byte mark
// is.
bool has_value_text_form(std::string_view text);

// The ext80 that glibc's strtold reads from a text of the form (x87 extended
// on x86-64, rounded to nearest exactly), or no value where it reports an
// overflow.
std::optional<ext80::Ext80> reference_parse(std::string_view text);

}  // namespace keepvault::test
