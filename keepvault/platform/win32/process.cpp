// What the host process is on Windows: its executable, the double-byte
// characters of its code page, its locale's decimal separator and its
// thread's floating-point control.

#include <windows.h>

#include "platform/platform.h"
#include "platform/x87_control_word.h"

namespace keepvault::platform {

namespace {
constexpr LCTYPE decimal_separator_item = 14;  // LOCALE_SDECIMAL
}

std::string executable_path() {
  // A host may lie deeper than MAX_PATH: when the name fills the buffer it
  // was cut short, so ask again with a larger one rather than build the bank
  // file's path from a truncated directory.
  std::string path(MAX_PATH + 1, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

bool is_lead_byte(unsigned char b) { return IsDBCSLeadByte(b) != FALSE; }

// Of the loading thread's locale. Room for one byte and the NUL: a longer
// separator does not fit and fails.
char locale_decimal_mark() {
  char mark[2] = {};
  if (GetLocaleInfoA(GetThreadLocale(), decimal_separator_item, mark, sizeof mark) > 0) return mark[0];
  return '.';
}

std::uint16_t x87_control_word() { return read_x87_control_word(); }

}  // namespace keepvault::platform
