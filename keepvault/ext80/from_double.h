#pragma once
// An IEEE 754 double widened to ext80: always exact.

#include <cstdint>

#include "ext80/ext80.h"

namespace keepvault::ext80 {

// The ext80 of the same value: a subnormal double becomes a normal ext80, an
// infinity the infinity, a NaN the NaN with the same payload bits (a signalling
// NaN stays signalling: this is a bit-exact widening, not an x87 load).
Ext80 from_double(std::uint64_t double_bits);

}  // namespace keepvault::ext80
