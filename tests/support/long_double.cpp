/*
 * Converts between long double and Ext80 by copying bytes, so no rounding comes in.
 */
#include "tests/support/long_double.h"

#include <cstring>

namespace keepvault::test {

ext80::Ext80 ext(long double v) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &v, sizeof v);
  return ext80::read(bytes);
}

long double value_of(ext80::Ext80 v) {
  long double value = 0;
  // Zeroed so that any padding past the ext80's bytes is defined when copied.
  unsigned char bytes[sizeof value] = {};
  ext80::write(bytes, v);
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

ext80::Ext80 ext_of_double(double d) { return ext(static_cast<long double>(d)); }

}  // namespace keepvault::test
