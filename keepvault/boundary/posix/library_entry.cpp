// The shared library's load step: the decimal separator is taken once, from
// the locale of the process that loads the library.

#include "boundary/store_calls.h"
#include "platform/platform.h"

namespace {

[[gnu::constructor]] void take_decimal_mark() {
  keepvault::boundary::DecimalMark = keepvault::platform::locale_decimal_mark();
}

}  // namespace
