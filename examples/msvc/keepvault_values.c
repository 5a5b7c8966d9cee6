/* The vectors' 10-byte x87 values from and to doubles, with integers alone
 * (keepvault_msvc.h). Stored little-endian: the 64-bit significand, then
 * the sign and the 15-bit biased exponent. */
#include <string.h>

#include "keepvault_msvc.h"

enum { ext80_bias = 16383, double_bias = 1023 };

static const uint64_t integer_bit = (uint64_t)1 << 63;

static int leading_zeros(uint64_t x) { /* x != 0 */
  int n = 0;
  while ((x & integer_bit) == 0) {
    x <<= 1;
    ++n;
  }
  return n;
}

static double from_bits(uint64_t bits) {
  double d;
  memcpy(&d, &bits, sizeof d);
  return d;
}

void keepvault_value_from_fields(unsigned char* value, int negative, uint16_t exponent, uint64_t significand) {
  for (int i = 0; i < 8; ++i) value[i] = (unsigned char)(significand >> (8 * i));
  const uint16_t sign_exponent = (uint16_t)((negative ? 0x8000u : 0u) | (exponent & 0x7FFFu));
  value[8] = (unsigned char)sign_exponent;
  value[9] = (unsigned char)(sign_exponent >> 8);
}

void keepvault_value_from_double(unsigned char* value, double d) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  const int negative = (int)(bits >> 63);
  const int exponent = (int)(bits >> 52) & 0x7FF;
  const uint64_t fraction = bits & (((uint64_t)1 << 52) - 1);
  if (exponent == 0x7FF) {
    /* An infinity, or a NaN with its payload, quieted as the x87's load
     * quiets it. */
    const uint64_t quiet = fraction != 0 ? (uint64_t)1 << 62 : 0;
    keepvault_value_from_fields(value, negative, 0x7FFF, integer_bit | quiet | (fraction << 11));
  } else if (exponent != 0) {
    keepvault_value_from_fields(value, negative, (uint16_t)(exponent - double_bias + ext80_bias),
                                integer_bit | (fraction << 11));
  } else if (fraction != 0) {
    /* A subnormal double, fraction * 2^-1074, is a normal x87 value. */
    const int shift = leading_zeros(fraction);
    keepvault_value_from_fields(value, negative, (uint16_t)(ext80_bias + 63 - 1074 - shift), fraction << shift);
  } else {
    keepvault_value_from_fields(value, negative, 0, 0);
  }
}

double keepvault_value_to_double(const unsigned char* value) {
  uint64_t significand = 0;
  for (int i = 7; i >= 0; --i) significand = significand << 8 | value[i];
  const unsigned sign_exponent = (unsigned)value[8] | (unsigned)value[9] << 8;
  const uint64_t sign = (uint64_t)(sign_exponent >> 15) << 63;
  int exponent = (int)(sign_exponent & 0x7FFF);
  /* The x87's answer to an operand it refuses: the negative quiet NaN. */
  const uint64_t indefinite = 0xFFF8000000000000u;

  if (exponent == 0x7FFF) {
    if ((significand & integer_bit) == 0) return from_bits(indefinite);
    if (significand == integer_bit) return from_bits(sign | 0x7FF0000000000000u);
    /* A NaN keeps its payload's top bits, quieted. */
    return from_bits(sign | 0x7FF8000000000000u | ((significand << 1) >> 12));
  }
  if (exponent != 0 && (significand & integer_bit) == 0) return from_bits(indefinite);
  if (significand == 0) return from_bits(sign);
  if (exponent == 0) exponent = 1; /* a denormal's scale is the least exponent's */
  const int shift = leading_zeros(significand);
  significand <<= shift;
  const int power = exponent - shift - ext80_bias; /* value = 1.f * 2^power */
  if (power > double_bias) return from_bits(sign | 0x7FF0000000000000u);

  /* Keep 53 bits (or fewer, for a subnormal result) and round the rest to
   * nearest, ties to even. A carry out of the kept bits moves into the
   * exponent field, up to the infinity. */
  const int dropped = power >= 1 - double_bias ? 11 : 11 + (1 - double_bias - power);
  if (dropped > 64) return from_bits(sign);
  uint64_t kept, rest, half;
  if (dropped == 64) {
    kept = 0;
    rest = significand;
    half = integer_bit;
  } else {
    kept = significand >> dropped;
    rest = significand & (((uint64_t)1 << dropped) - 1);
    half = (uint64_t)1 << (dropped - 1);
  }
  if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
  if (power >= 1 - double_bias) return from_bits(sign | (((uint64_t)(power + double_bias - 1) << 52) + kept));
  return from_bits(sign | kept);
}
