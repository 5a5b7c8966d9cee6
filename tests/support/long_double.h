#pragma once
// Values as the processor holds them: long double is the x87 extended format
// in every tree (x86-64 and 32-bit MinGW), which an ext80 reads bit for bit.

#include "ext80/ext80.h"

namespace keepvault::test {

static_assert(sizeof(long double) >= ext80::bytes, "needs the x87 extended long double");

// The value as the x87 holds it.
ext80::Ext80 ext(long double v);
// The ext80 as the x87 holds it.
long double value_of(ext80::Ext80 v);
// The double widened to ext80 by the processor.
ext80::Ext80 ext_of_double(double d);

}  // namespace keepvault::test
