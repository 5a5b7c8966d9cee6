// A failure leaves the library as a C++ exception of the public header.

#include <cassert>
#include <string>
#include <string_view>

#include "keepvault/keepvault.h"
#include "platform/platform.h"
#include "store/write_failure_message.h"

namespace keepvault::platform {

namespace {

// Precondition: condition is exactly one of the conditions a conversion raises.
FloatingPointTrap::Condition trap_condition(FpConditions condition) {
  switch (condition) {
    case fp_invalid: return FloatingPointTrap::Condition::invalid;
    case fp_denormal: return FloatingPointTrap::Condition::denormal;
    case fp_overflow: return FloatingPointTrap::Condition::overflow;
    case fp_underflow: return FloatingPointTrap::Condition::underflow;
    case fp_inexact: return FloatingPointTrap::Condition::inexact;
  }
  assert(!"not a condition of a conversion");
  return FloatingPointTrap::Condition::invalid;
}

}  // namespace

void raise_fp_trap(FpConditions condition) { throw FloatingPointTrap(trap_condition(condition)); }

void raise_write_failure(const char* message, std::size_t length) {
  const std::string_view text{message, length};
  throw StoreWriteError(std::string(text), std::string(path_in_write_failure(text)));
}

}  // namespace keepvault::platform
