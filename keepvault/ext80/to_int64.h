#pragma once
// ext80 to a signed 64-bit integer, as the x87's FISTP m64 does it.

#include <cstdint>

#include "ext80/ext80.h"
#include "ext80/fp_environment.h"

namespace keepvault::ext80 {

// Rounds v to an integer in env's rounding mode. A NaN, an infinity, an
// unsupported encoding or a value that rounds outside [-2^63, 2^63-1] raises
// fp_invalid and gives the integer indefinite, -2^63; a rounded result raises
// fp_inexact (but never with fp_invalid). A denormal or pseudo-denormal rounds
// to 0 or to +-1 by the mode, with fp_inexact and no fp_denormal. Only
// env.rounding matters here; the masks do not change the result.
Converted<std::int64_t> to_int64(Ext80 v, FpEnvironment env);

}  // namespace keepvault::ext80
