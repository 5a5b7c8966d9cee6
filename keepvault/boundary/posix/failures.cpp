// A failure leaves the library as a C++ exception of the public header.

#include <cassert>
#include <string>
#include <string_view>

#include "boundary/failures.h"
#include "keepvault/keepvault.h"

namespace keepvault::boundary {

namespace {

// Precondition: condition is exactly one of the conditions a conversion raises.
FloatingPointTrap::Condition trap_condition(ext80::FpConditions condition) {
  switch (condition) {
    case ext80::fp_invalid:
      return FloatingPointTrap::Condition::invalid;
    case ext80::fp_denormal:
      return FloatingPointTrap::Condition::denormal;
    case ext80::fp_overflow:
      return FloatingPointTrap::Condition::overflow;
    case ext80::fp_underflow:
      return FloatingPointTrap::Condition::underflow;
    case ext80::fp_inexact:
      return FloatingPointTrap::Condition::inexact;
  }
  assert(false && "not a condition of a conversion");
  return FloatingPointTrap::Condition::invalid;
}

}  // namespace

void raise_fp_trap(ext80::FpConditions condition) { throw FloatingPointTrap(trap_condition(condition)); }

void raise_write_failure(std::string_view message, std::string_view path) {
  throw StoreWriteError(std::string(message), std::string(path));
}

}  // namespace keepvault::boundary
