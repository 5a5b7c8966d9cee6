#include "parse_reference.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace keepvault::differential {

static_assert(sizeof(long double) >= ext80_bytes, "needs the x87 extended long double");

std::optional<ext80> reference_parse(std::string_view text) {
  std::string c_text(text);
  for (char& c : c_text) {
    if (c == ',') c = '.';
  }
  errno = 0;
  const long double value = std::strtold(c_text.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &value, sizeof value);
  return load_ext80(bytes);
}

}  // namespace keepvault::differential
