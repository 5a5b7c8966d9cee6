#pragma once
// How a store call's failure leaves the library for the host, on each
// system; and the one text of the library's own, the write failure's.

#include <cstddef>
#include <string_view>

#include "ext80/fp_environment.h"
#include "keepvault/keepvault.h"

namespace keepvault::boundary {

// The conditions that reach the host are the header's, bit for bit.
static_assert(ext80::fp_invalid == KEEPVAULT_FP_INVALID && ext80::fp_denormal == KEEPVAULT_FP_DENORMAL &&
              ext80::fp_overflow == KEEPVAULT_FP_OVERFLOW && ext80::fp_underflow == KEEPVAULT_FP_UNDERFLOW &&
              ext80::fp_inexact == KEEPVAULT_FP_INEXACT);

// "nach <path> kann nicht geschrieben werden", with the bank file's full path.
inline constexpr std::string_view write_failure_head = "nach ";
inline constexpr std::string_view write_failure_tail = " kann nicht geschrieben werden";

// Raise a failure to the host. Called only once everything the failed call
// acquired has been released; they do not return.
// Precondition: condition is exactly one of the conditions a conversion raises.
[[noreturn]] void raise_fp_trap(ext80::FpConditions condition);
// `message` (NUL-terminated, `path` inside it) lives in the caller's frame,
// which stays while the host's handlers look at it.
[[noreturn]] void raise_write_failure(std::string_view message, std::string_view path);

}  // namespace keepvault::boundary
