// The decimal separator of the loading thread's locale.

#include <windows.h>

#include "platform/platform.h"

namespace keepvault::platform {

namespace {
constexpr LCTYPE decimal_separator_item = 14;  // LOCALE_SDECIMAL
}

char locale_decimal_mark() {
  // Room for one byte and the NUL: a longer separator does not fit and fails.
  char mark[2] = {};
  if (GetLocaleInfoA(GetThreadLocale(), decimal_separator_item, mark, sizeof mark) > 0) return mark[0];
  return '.';
}

}  // namespace keepvault::platform
