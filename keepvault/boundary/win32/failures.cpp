// A failure leaves the plug-in as a structured exception that the host's
// handlers see.

#include <windows.h>

#include <cassert>
#include <string_view>

#include "boundary/failures.h"
#include "keepvault/keepvault.h"

namespace keepvault::boundary {

namespace {

// Precondition: condition is exactly one of the conditions a conversion raises.
DWORD exception_code(ext80::FpConditions condition) {
  switch (condition) {
    case ext80::fp_invalid:
      return EXCEPTION_FLT_INVALID_OPERATION;
    case ext80::fp_denormal:
      return EXCEPTION_FLT_DENORMAL_OPERAND;
    case ext80::fp_overflow:
      return EXCEPTION_FLT_OVERFLOW;
    case ext80::fp_underflow:
      return EXCEPTION_FLT_UNDERFLOW;
    case ext80::fp_inexact:
      return EXCEPTION_FLT_INEXACT_RESULT;
  }
  assert(false && "not a condition of a conversion");
  return EXCEPTION_FLT_INVALID_OPERATION;
}

}  // namespace

void raise_fp_trap(ext80::FpConditions condition) {
  RaiseException(exception_code(condition), EXCEPTION_NONCONTINUABLE, 0, nullptr);
  __builtin_unreachable();  // a non-continuable exception does not come back
}

void raise_write_failure(std::string_view message, std::string_view path) {
  const ULONG_PTR information[] = {reinterpret_cast<ULONG_PTR>(message.data()), message.size(),
                                   reinterpret_cast<ULONG_PTR>(path.data()), path.size()};
  RaiseException(KEEPVAULT_EXCEPTION_WRITE_FAILED, EXCEPTION_NONCONTINUABLE, 4, information);
  __builtin_unreachable();
}

}  // namespace keepvault::boundary
