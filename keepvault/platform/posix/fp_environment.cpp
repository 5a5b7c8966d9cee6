// The calling thread's floating-point environment: the x87 control word where
// there is one, the C floating-point environment elsewhere.

#include "platform/platform.h"

#if defined(__i386__) || defined(__x86_64__)
#include "platform/x87_control_word.h"
#else
#include <fenv.h>
#endif

namespace keepvault::platform {

#if defined(__i386__) || defined(__x86_64__)

FpEnvironment current_fp_environment() { return x87_fp_environment(); }

#else

namespace {

// The cases are compiled only for the modes that the target's fenv.h defines. Nearest falls to the
// default, and so does the negative result by which fegetround says that it cannot tell the mode.
RoundingMode rounding_mode() {
  switch (fegetround()) {
#ifdef FE_DOWNWARD
    case FE_DOWNWARD: return RoundingMode::downward;
#endif
#ifdef FE_UPWARD
    case FE_UPWARD: return RoundingMode::upward;
#endif
#ifdef FE_TOWARDZERO
    case FE_TOWARDZERO: return RoundingMode::toward_zero;
#endif
    default: return RoundingMode::to_nearest;
  }
}

// Starts from nothing unmasked and adds the condition of each listed exception that traps:
// FE_INVALID and FE_INEXACT trapping give fp_invalid | fp_inexact. Without glibc's fegetexcept the
// block drops out and the result stays 0, as if nothing trapped.
FpConditions unmasked_conditions() {
  FpConditions unmasked = 0;
#if defined(__GLIBC__) && defined(FE_INVALID) && defined(FE_OVERFLOW) && defined(FE_UNDERFLOW) && \
    defined(FE_INEXACT)
  struct Trap {
    int fe_flag;
    FpConditions condition;
  };
  constexpr Trap traps[] = {{FE_INVALID, fp_invalid},
                            {FE_OVERFLOW, fp_overflow},
                            {FE_UNDERFLOW, fp_underflow},
                            {FE_INEXACT, fp_inexact}};
  const int trapping = fegetexcept();  // glibc's: which exceptions trap
  for (const Trap& trap : traps) {
    if ((trapping & trap.fe_flag) != 0) unmasked = static_cast<FpConditions>(unmasked | trap.condition);
  }
#endif
  return unmasked;
}

}  // namespace

FpEnvironment current_fp_environment() { return {rounding_mode(), unmasked_conditions()}; }

#endif

}  // namespace keepvault::platform
