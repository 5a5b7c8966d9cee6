/*
 * Formats bit patterns for messages; both ext80 forms end in the one hex function.
 */
#include "tests/support/hex_text.h"

#include <cstdio>

namespace keepvault::test {

std::string hex(std::uint64_t value, int digits) {
  // Room for a 64-bit value's 16 digits and the terminating null.
  char text[17];
  std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string ext80_hex(ext80::Ext80 v) { return hex(v.sign_exponent, 4) + ":" + hex(v.significand, 16); }

std::string ext80_hex(const std::optional<ext80::Ext80>& v) { return v ? ext80_hex(*v) : "no value"; }

}  // namespace keepvault::test
