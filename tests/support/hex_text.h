#pragma once
// Bit patterns in the tests' messages: upper-case hex, zero-padded, an ext80
// as its sign-exponent word and its significand.

#include <cstdint>
#include <optional>
#include <string>

#include "ext80/ext80.h"

namespace keepvault::test {

// value, zero-padded to at least `digits` digits.
std::string hex(std::uint64_t value, int digits);

// "SSSS:MMMMMMMMMMMMMMMM".
std::string ext80_hex(ext80::Ext80 v);
// The same, or "no value".
std::string ext80_hex(const std::optional<ext80::Ext80>& v);

}  // namespace keepvault::test
