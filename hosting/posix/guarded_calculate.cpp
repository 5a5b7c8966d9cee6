// The native call: a failed step leaves Calculate as one of the library's
// C++ exceptions (keepvault.h).

#include "hosting/guarded_calculate.h"

#include <exception>

#include "hosting/posix/native_call.h"
#include "platform/x87_control_word.h"

namespace keepvault::hosting {

namespace {

void load_x87_control_word(std::uint16_t control_word) { asm volatile("fnclex\n\tfldcw %0" : : "m"(control_word)); }

ext80::FpConditions condition_of(FloatingPointTrap::Condition c) {
  switch (c) {
    case FloatingPointTrap::Condition::invalid:
      return ext80::fp_invalid;
    case FloatingPointTrap::Condition::denormal:
      return ext80::fp_denormal;
    case FloatingPointTrap::Condition::overflow:
      return ext80::fp_overflow;
    case FloatingPointTrap::Condition::underflow:
      return ext80::fp_underflow;
    case FloatingPointTrap::Condition::inexact:
      return ext80::fp_inexact;
  }
  // Reached only by a value outside the enumerators; 0 is also the outcome's default, no
  // condition.
  return 0;
}

}  // namespace

X87ControlWordScope::X87ControlWordScope(std::uint16_t control_word)
    : caller_control_word_(platform::read_x87_control_word()) {
  // The initializer has already saved the caller's word; if this load came first, the destructor
  // would bring back the wrong one.
  load_x87_control_word(control_word);
}

X87ControlWordScope::~X87ControlWordScope() { load_x87_control_word(caller_control_word_); }

// Handlers are tried in order, so the general std::exception one stands last: placed earlier, it
// would take any of the others that derives from it and lose the path or the condition. Something
// thrown that matches none of the three passes on to the caller.
CallOutcome calculate_catching(const PluginExports& exports, const void* input, void* output, void* instance) {
  CallOutcome outcome;
  try {
    exports.calculate(input, output, instance);
  } catch (const StoreWriteError& e) {
    outcome.kind = CallOutcome::Kind::write_failed;
    outcome.message = e.what();
    outcome.path = e.path();
  } catch (const FloatingPointTrap& e) {
    outcome.kind = CallOutcome::Kind::fp_trap;
    outcome.condition = condition_of(e.condition());
    outcome.message = e.what();
  } catch (const std::exception& e) {
    outcome.kind = CallOutcome::Kind::other;
    outcome.message = e.what();
  }
  return outcome;
}

CallOutcome guarded_calculate(const PluginExports& exports, const void* input, void* output, void* instance,
                              std::uint16_t control_word) {
  const X87ControlWordScope scope(control_word);
  // The outcome is complete before the scope's destructor runs, so the handlers that copy the
  // texts still run ahead of the return to the caller's control word. An exception that gets past
  // them unwinds through the scope too.
  return calculate_catching(exports, input, output, instance);
}

}  // namespace keepvault::hosting
