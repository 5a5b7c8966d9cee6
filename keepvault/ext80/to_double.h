#pragma once
// ext80 narrowed to an IEEE 754 double, as the x87's FSTP m64 does it.

#include <cstdint>

#include "ext80/ext80.h"
#include "ext80/fp_environment.h"

namespace keepvault::ext80 {

// Narrows v in env's rounding mode and gives the double's bit pattern with the
// conditions the x87 raises: fp_invalid for a signalling NaN (quieted, the
// payload cut to its top bits) or an unsupported encoding (the default NaN,
// 0xFFF8000000000000); fp_overflow with fp_inexact; fp_inexact alone for a
// rounded result. A result is tiny when, rounded to 53 bits with an unbounded
// exponent, it is below 2^-1022. With underflow masked, a tiny inexact result
// raises fp_underflow and fp_inexact; with env unmasking underflow, every tiny
// result raises fp_underflow alone, as the x87 reports the trap. A denormal or
// pseudo-denormal operand raises no fp_denormal: the store does not report one.
// The value is always the masked one.
Converted<std::uint64_t> to_double(Ext80 v, FpEnvironment env);

}  // namespace keepvault::ext80
