#pragma once
// The ext80 that glibc's strtold reads from a value text (x87 extended on
// x86-64, rounded to nearest exactly), or no value where it reports an
// overflow. The text's decimal separator, "." or ",", is turned into the C
// locale's ".".

#include <optional>
#include <string_view>

#include "ext80/ext80.h"

namespace keepvault::differential {

std::optional<ext80> reference_parse(std::string_view text);

}  // namespace keepvault::differential
