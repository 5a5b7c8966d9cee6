// One key of an INI file, through the system's profile service.

#include <windows.h>

#include "platform/platform.h"

namespace keepvault::platform {

std::size_t read_profile_string(const char* section, const char* key,
                                std::span<char, profile_value_capacity> value, const char* path) {
  // An empty default, not a null one, so that a missing key reads as "".
  return GetPrivateProfileStringA(section, key, "", value.data(), static_cast<DWORD>(value.size()), path);
}

bool write_profile_string(const char* section, const char* key, const char* value, const char* path) {
  return WritePrivateProfileStringA(section, key, value, path) != FALSE;
}

}  // namespace keepvault::platform
