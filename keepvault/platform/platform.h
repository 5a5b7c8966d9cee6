#pragma once
// What differs between Windows and POSIX hosts, behind one small interface:
// the executable's path, the profile service, the locale's decimal separator,
// the floating-point environment and how a failure leaves the library.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "ext80/fp_environment.h"

namespace keepvault::platform {

#if defined(_WIN32)
inline constexpr char path_separator = '\\';
#else
inline constexpr char path_separator = '/';
#endif

// The full path of the executable of the calling process, however long.
std::string executable_path();

// Whether byte b starts a double-byte character in the system code page
// (always false where there are none).
bool is_lead_byte(unsigned char b);

// The profile service: one key of one section of an INI file per call.
inline constexpr std::size_t profile_value_capacity = 2048;  // 2047 characters and a NUL

// The key's value text (at most 2047 characters, NUL-terminated) and its
// length; the empty text when the file, section or key is missing or the file
// cannot be read.
std::size_t read_profile_string(const char* section, const char* key,
                                std::span<char, profile_value_capacity> value,
                                const char* path);

// Writes the key's value text, creating the file and the section when missing
// (never the directory). False when the file cannot be written.
bool write_profile_string(const char* section, const char* key, const char* value,
                          const char* path);

// The decimal separator of the user's locale, as one byte; "." when there is
// none. Called once, while the library loads.
char locale_decimal_mark();

// The calling thread's floating-point environment.
FpEnvironment current_fp_environment();

// Raise a failure to the host. Called only once everything the failed call
// acquired has been released.
[[noreturn]] void raise_fp_trap(FpConditions condition);
[[noreturn]] void raise_write_failure(const char* message, std::size_t length);

}  // namespace keepvault::platform
