// The decimal separator of the user's LC_NUMERIC, as setlocale(LC_NUMERIC, "")
// would choose it, without changing the process's own locale.

#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "platform/platform.h"

namespace keepvault::platform {

char locale_decimal_mark() {
  const locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return '.';
  const char* point = nl_langinfo_l(RADIXCHAR, user);
  const char mark = std::strlen(point) == 1 ? point[0] : '.';
  freelocale(user);
  return mark;
}

}  // namespace keepvault::platform
