// The MSVC host's helpers for the 10-byte values, which use integers alone,
// held to the x87 itself: long double is its format here, and a conversion
// of it to double rounds as the x87 does under the default control word.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "examples/msvc/keepvault_msvc.h"

namespace {

// Runs each conversion twice, once through the integer helpers and once through the compiler's
// long double, and compares the results bit for bit. Both tests first walk a table of edge cases
// and then 200000 pseudo-random values from a fixed seed. Values travel as the ten raw bytes held
// here, so encodings that arithmetic would change or reject reach both sides unchanged.
struct Bytes {
  unsigned char b[10];
};

// The volatile read keeps the compiler from folding the conversion, so it happens at run time.
// Only the first ten bytes are copied, because the rest of a long double is padding with no
// defined value.
Bytes x87_from_double(double d) {
  volatile double in = d;
  const long double wide = in;
  Bytes out;
  std::memcpy(out.b, &wide, sizeof out.b);
  return out;
}

// Starting from zero gives the padding a known value before the ten bytes are laid over it. The
// rounding to 53 significant bits happens in the cast, at run time because of the volatile.
std::uint64_t x87_to_double_bits(const Bytes& v) {
  long double wide = 0;
  std::memcpy(&wide, v.b, sizeof v.b);
  volatile long double in = wide;
  const double d = static_cast<double>(in);
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// Bits are returned rather than a double, since a comparison of doubles would find a NaN unequal
// to itself and take -0 for +0.
std::uint64_t helper_to_double_bits(const Bytes& v) {
  const double d = keepvault_value_to_double(v.b);
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

double from_bits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// The exponent is the biased one, 16383 for 2^0, and the significand carries its leading bit
// explicitly, so patterns that no normal load produces can be built too.
Bytes fields(bool negative, std::uint16_t exponent, std::uint64_t significand) {
  Bytes v;
  keepvault_value_from_fields(v.b, negative, exponent, significand);
  return v;
}

constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;

TEST(MsvcValues, FromDoubleIsTheX87Load) {
  const struct {
    std::uint64_t bits;
    const char* why;
  } cases[] = {
      {0x0000000000000000, "zero"},
      {0x8000000000000000, "negative zero"},
      {0x3FF0000000000000, "one"},
      {0xC004000000000000, "-2.5"},
      {0x3FB999999999999A, "0.1"},
      {0x7FEFFFFFFFFFFFFF, "the largest double"},
      {0x0010000000000000, "the least normal"},
      {0x0000000000000001, "the least subnormal"},
      {0x800FFFFFFFFFFFFF, "the largest subnormal, negative"},
      {0x7FF0000000000000, "infinity"},
      {0xFFF0000000000000, "negative infinity"},
      {0x7FF8000000000123, "a quiet NaN with a payload"},
      {0x7FF0000000000001, "a signalling NaN, quieted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Bytes helper;
    keepvault_value_from_double(helper.b, from_bits(c.bits));
    EXPECT_EQ(std::memcmp(helper.b, x87_from_double(from_bits(c.bits)).b, 10), 0);
  }
  // Random bits reach every exponent: each of the 2048 values is drawn about 98 times, so
  // subnormals and NaNs turn up as well.
  std::mt19937_64 random(15);
  int mismatches = 0;
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = random();
    Bytes helper;
    keepvault_value_from_double(helper.b, from_bits(bits));
    // The count goes up only on a mismatch, and only the first five are printed, while the check
    // after the loop still sees them all.
    if (std::memcmp(helper.b, x87_from_double(from_bits(bits)).b, 10) != 0 && ++mismatches <= 5) {
      ADD_FAILURE() << "double bits " << std::hex << bits;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(MsvcValues, ToDoubleRoundsAsTheX87) {
  // A normal result drops the low 11 bits, so 0x400 is exactly half a unit. With 0x400 the kept
  // part is even and stays; with 0xC00 it is odd, and the tie rounds up to 0x1000.
  const struct {
    Bytes value;
    const char* why;
  } cases[] = {
      {fields(false, 16383, integer_bit), "one"},
      {fields(false, 16383, integer_bit | 0x400), "a tie, to the even below"},
      {fields(false, 16383, integer_bit | 0xC00), "a tie, to the even above"},
      {fields(false, 16383, integer_bit | 0x401), "just above a tie"},
      {fields(false, 16383 + 1023, ~std::uint64_t{0}), "the largest, rounding up into infinity"},
      {fields(true, 16383 + 1023, 0xFFFFFFFFFFFFF3FF), "the largest double, negative, below its tie"},
      {fields(false, 16383 + 1024, integer_bit), "2^1024: beyond the range"},
      {fields(false, 16383 + 13000, integer_bit), "2^13000"},
      {fields(false, 16383 - 1022, ~std::uint64_t{0}), "a normal, rounding up into the next power of two"},
      {fields(false, 16383 - 1023, ~std::uint64_t{0}), "rounding up from a subnormal into the least normal"},
      {fields(false, 16383 - 1074, integer_bit), "the least subnormal"},
      {fields(false, 16383 - 1075, integer_bit), "half the least subnormal: a tie, to zero"},
      {fields(false, 16383 - 1075, integer_bit | 1), "just above half the least subnormal"},
      {fields(true, 16383 - 1076, ~std::uint64_t{0}), "below half the least subnormal"},
      {fields(false, 16383 - 1040, 0xABCDEF0123456789), "a subnormal result, rounded"},
      {fields(false, 0, 0x0000000000000001), "an x87 denormal"},
      {fields(false, 0, integer_bit | 5), "a pseudo-denormal"},
      {fields(true, 0, 0), "negative zero"},
      {fields(false, 0x7FFF, integer_bit), "infinity"},
      {fields(true, 0x7FFF, integer_bit), "negative infinity"},
      {fields(false, 0x7FFF, integer_bit | (std::uint64_t{1} << 62) | 0x12345678ABCDEF00), "a quiet NaN's payload"},
      {fields(true, 0x7FFF, integer_bit | 1), "a signalling NaN, quieted"},
      {fields(false, 0x7FFF, 0), "a pseudo-infinity: refused"},
      {fields(false, 0x7FFF, std::uint64_t{1} << 62), "a pseudo-NaN: refused"},
      {fields(false, 16383, 0x4000000000000000), "an unnormal: refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(helper_to_double_bits(c.value), x87_to_double_bits(c.value));
  }
  // Any significand, with exponents around the double range, where the
  // rounding and the subnormals are.
  std::mt19937_64 random(16);
  std::uniform_int_distribution<unsigned> exponent(16383 - 1140, 16383 + 1030);
  int mismatches = 0;
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t significand = random();
    // The shift is at most 63, so it stays defined. A shift of 10 leaves only 0x400 possible among
    // the dropped bits, a tie for normal results; 11 or more makes them exact.
    if (i % 4 == 0) significand &= ~std::uint64_t{0} << (random() % 64);  // ties and exact values
    // Every sixteenth value takes any 15-bit exponent, far outside the double range too.
    const Bytes v = fields((random() & 1) != 0,
                           static_cast<std::uint16_t>(i % 16 == 0 ? random() & 0x7FFF : exponent(random)), significand);
    if (helper_to_double_bits(v) != x87_to_double_bits(v) && ++mismatches <= 5) {
      ADD_FAILURE() << "fields " << std::hex << unsigned(v.b[9]) << unsigned(v.b[8]) << " " << significand;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
