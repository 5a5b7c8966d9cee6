#pragma once
// Reference cases made natively with glibc (value_text_case_generator) and
// replayed wherever the runtime is not glibc.

#include <cstdint>

namespace keepvault::differential {

struct FormatCase {
  std::uint64_t double_bits;
  char mark;
  const char* text;  // glibc's
};

struct ParseCase {
  const char* text;
  char mark;
  bool has_value;  // false where strtold overflows
  std::uint16_t sign_exponent;
  std::uint64_t significand;
};

}  // namespace keepvault::differential
