// What the host process is on POSIX: its executable, its locale's decimal
// separator and its thread's floating-point control.

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"

#if defined(__i386__) || defined(__x86_64__)
#include "platform/x87_control_word.h"
#else
#include <fenv.h>
#endif

namespace keepvault::platform {

namespace {

std::string path_of_executable() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    // A link that fills the buffer may have been cut short: ask again with more room.
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

// Read once, at the first store call: the kernel's answer costs as much as
// reading a bank file, and a process's executable is the one it started
// with, as Windows' loader reports it.
std::string executable_path() {
  static const std::string path = path_of_executable();
  return path;
}

// POSIX paths are bytes: no double-byte characters to step over.
bool is_lead_byte(unsigned char) { return false; }

// As setlocale(LC_NUMERIC, "") would choose it, without changing the
// process's own locale.
char locale_decimal_mark() {
  const locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return '.';
  const char* point = nl_langinfo_l(RADIXCHAR, user);
  const char mark = std::strlen(point) == 1 ? point[0] : '.';
  freelocale(user);
  return mark;
}

#if defined(__i386__) || defined(__x86_64__)

std::uint16_t x87_control_word() { return read_x87_control_word(); }

#else

// The C floating-point environment, in the x87's encoding: rounding control in
// bits 10-11, a set bit 0-5 masks a condition.
std::uint16_t x87_control_word() {
  std::uint16_t word = 0x003F;  // every condition masked
  switch (fegetround()) {
#ifdef FE_DOWNWARD
    case FE_DOWNWARD:
      word |= 1u << 10;
      break;
#endif
#ifdef FE_UPWARD
    case FE_UPWARD:
      word |= 2u << 10;
      break;
#endif
#ifdef FE_TOWARDZERO
    case FE_TOWARDZERO:
      word |= 3u << 10;
      break;
#endif
    default:
      break;
  }
#if defined(__GLIBC__) && defined(FE_INVALID) && defined(FE_OVERFLOW) && defined(FE_UNDERFLOW) && defined(FE_INEXACT)
  struct Trap {
    int fe_flag;
    std::uint16_t mask_bit;
  };
  constexpr Trap traps[] = {{FE_INVALID, 0x01}, {FE_OVERFLOW, 0x08}, {FE_UNDERFLOW, 0x10}, {FE_INEXACT, 0x20}};
  const int trapping = fegetexcept();  // glibc's: which exceptions trap
  for (const Trap& trap : traps) {
    if ((trapping & trap.fe_flag) != 0) word = static_cast<std::uint16_t>(word & ~trap.mask_bit);
  }
#endif
  return word;
}

#endif

}  // namespace keepvault::platform
