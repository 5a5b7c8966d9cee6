#pragma once
// The x87 extended-precision value as the host's vectors hold it: 10 bytes,
// little-endian, a 64-bit significand with an explicit integer bit, then a
// 15-bit biased exponent and the sign. Everything here is integer code, so that
// reading a value can neither trap nor touch the host's x87 register stack.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace keepvault::ext80 {

struct Ext80 {
  std::uint64_t significand = 0;
  std::uint16_t sign_exponent = 0;  // bit 15: sign; bits 0-14: biased exponent

  constexpr bool negative() const { return (sign_exponent & 0x8000u) != 0; }
  constexpr std::uint16_t biased_exponent() const { return static_cast<std::uint16_t>(sign_exponent & 0x7FFFu); }
  constexpr bool integer_bit() const { return (significand >> 63) != 0; }
  friend constexpr bool operator==(const Ext80&, const Ext80&) = default;
};

inline constexpr std::size_t bytes = 10;
inline constexpr std::uint16_t exponent_bias = 16383;
inline constexpr std::uint16_t exponent_max = 0x7FFF;

// Element i of a host-owned packed vector of ext80 values.
inline const unsigned char* element(const void* vector, std::size_t i) {
  return static_cast<const unsigned char*>(vector) + bytes * i;
}
inline unsigned char* element(void* vector, std::size_t i) { return static_cast<unsigned char*>(vector) + bytes * i; }

inline Ext80 read(const unsigned char* p) {
  Ext80 v;
  std::memcpy(&v.significand, p, 8);
  std::memcpy(&v.sign_exponent, p + 8, 2);
  return v;
}

inline void write(unsigned char* p, Ext80 v) {
  std::memcpy(p, &v.significand, 8);
  std::memcpy(p + 8, &v.sign_exponent, 2);
}

// The encodings of the format, as the x87 (387 and later) tells them apart.
enum class Ext80Class : std::uint8_t {
  zero,             // exponent 0, significand 0
  denormal,         // exponent 0, integer bit 0, significand not 0
  pseudo_denormal,  // exponent 0, integer bit 1 (supported: read as exponent 1)
  normal,           // exponent 1..0x7FFE, integer bit 1
  infinity,         // exponent 0x7FFF, significand 0x8000000000000000
  quiet_nan,        // exponent 0x7FFF, integer bit 1, bit 62 set
  signaling_nan,    // exponent 0x7FFF, integer bit 1, bit 62 clear, fraction not 0
  unnormal,         // exponent 1..0x7FFE, integer bit 0: unsupported
  pseudo_nan,       // exponent 0x7FFF, integer bit 0, fraction not 0: unsupported
  pseudo_infinity,  // exponent 0x7FFF, significand 0: unsupported
};

constexpr Ext80Class classify(Ext80 v) {
  const std::uint64_t fraction = v.significand & 0x7FFF'FFFF'FFFF'FFFFull;
  const std::uint16_t e = v.biased_exponent();
  if (e == 0) {
    if (v.integer_bit()) return Ext80Class::pseudo_denormal;
    return v.significand == 0 ? Ext80Class::zero : Ext80Class::denormal;
  }
  if (e == exponent_max) {
    if (!v.integer_bit()) {
      return fraction == 0 ? Ext80Class::pseudo_infinity : Ext80Class::pseudo_nan;
    }
    if (fraction == 0) return Ext80Class::infinity;
    return (fraction >> 62) != 0 ? Ext80Class::quiet_nan : Ext80Class::signaling_nan;
  }
  return v.integer_bit() ? Ext80Class::normal : Ext80Class::unnormal;
}

constexpr bool is_nan_or_unsupported(Ext80Class c) {
  return c == Ext80Class::quiet_nan || c == Ext80Class::signaling_nan || c == Ext80Class::unnormal ||
         c == Ext80Class::pseudo_nan || c == Ext80Class::pseudo_infinity;
}

}  // namespace keepvault::ext80
