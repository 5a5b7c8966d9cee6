// A failure leaves the library as a C++ exception of the public header.

#include <cassert>
#include <string>
#include <string_view>

#include "boundary/failures.h"
#include "keepvault/keepvault.h"

namespace keepvault {

namespace {

// Precondition: condition is exactly one of the conditions a conversion raises.
FloatingPointTrap::Condition trap_condition(FpConditions condition) {
  switch (condition) {
    case fp_invalid:
      return FloatingPointTrap::Condition::invalid;
    case fp_denormal:
      return FloatingPointTrap::Condition::denormal;
    case fp_overflow:
      return FloatingPointTrap::Condition::overflow;
    case fp_underflow:
      return FloatingPointTrap::Condition::underflow;
    case fp_inexact:
      return FloatingPointTrap::Condition::inexact;
  }
  assert(false && "not a condition of a conversion");
  return FloatingPointTrap::Condition::invalid;
}

}  // namespace

void raise_fp_trap(FpConditions condition) { throw FloatingPointTrap(trap_condition(condition)); }

void raise_write_failure(std::string_view message, std::string_view path) {
  throw StoreWriteError(std::string(message), std::string(path));
}

}  // namespace keepvault
