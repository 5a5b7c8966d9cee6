#pragma once
// ext80 narrowed to an IEEE 754 double, as the x87's FSTP m64 does it.

#include <cstdint>

#include "ext80/ext80.h"
#include "ext80/fp_environment.h"

namespace keepvault {

// Narrows v in env's rounding mode and gives the double's bit pattern with the
// conditions the x87 raises: fp_invalid for a signalling NaN (quieted) or an
// unsupported encoding (the default NaN), fp_denormal for a denormal or
// pseudo-denormal operand, fp_overflow, fp_underflow (tiny and inexact when
// masked; tiny alone when env unmasks it, as the x87 decides) and fp_inexact.
Converted<std::uint64_t> ext80_to_double(ext80 v, FpEnvironment env);

}  // namespace keepvault
