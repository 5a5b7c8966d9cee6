#pragma once
// The value of --fpu: a rounding mode, then the exceptions to unmask.

#include <optional>
#include <string_view>

#include "ext80/fp_environment.h"

namespace keepvault::tools {

// "ROUNDING[,EXCEPTION...]": ROUNDING is nearest, down, up or zero; each
// EXCEPTION is invalid, denormal, zerodivide, overflow, underflow or inexact.
// No value for any other text.
std::optional<FpEnvironment> parse_fpu_option(std::string_view text);

}  // namespace keepvault::tools
