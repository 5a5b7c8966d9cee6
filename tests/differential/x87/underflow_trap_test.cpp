// With the underflow exception unmasked the store really traps: natively, a
// SIGFPE at the next waiting instruction, whose saved status word holds the
// flags. The trap must come exactly when the conversion's raised conditions
// make underflow the trapping one, with the flags it reports.

#include <gtest/gtest.h>

#include <ucontext.h>
#include <csetjmp>
#include <csignal>
#include <string>

#include "ext80/to_double.h"
#include "tests/differential/x87/ext80_patterns.h"
#include "tests/differential/x87/x87_reference.h"
#include "tests/support/hex_text.h"
#include "tests/support/mismatches.h"

namespace keepvault {
namespace {

sigjmp_buf after_trap;
volatile std::uint16_t trapped_status = 0;

void on_floating_point_trap(int, siginfo_t*, void* context) {
  trapped_status = static_cast<const ucontext_t*>(context)->uc_mcontext.fpregs->swd;
  siglongjmp(after_trap, 1);
}

struct TrapOutcome {
  bool trapped;
  ext80::FpConditions raised;
};

// FLDT, FSTP m64, FWAIT under env. The signal handler starts with a fresh x87
// state and siglongjmp keeps it, so a trapped store leaves no register behind.
TrapOutcome store_and_wait(ext80::Ext80 v, ext80::FpEnvironment env) {
  x87::StoreOperands op(v, env, x87::Precision::extended);
  if (sigsetjmp(after_trap, 1) != 0) {
    return {true, static_cast<ext80::FpConditions>(trapped_status & ext80::fp_all_conditions)};
  }
  std::uint16_t saved_cw = 0;
  asm volatile(
      "fnstcw %[saved]\n\t"
      "fldcw %[cw]\n\t"
      "fnclex\n\t"
      "fldt %[in]\n\t"
      "fstpl %[out]\n\t"
      "fwait\n\t"
      "fnstsw %[status]\n\t"
      "fldcw %[saved]"
      : [out] "+m"(op.out), [status] "=m"(op.status), [saved] "+m"(saved_cw)
      : [cw] "m"(op.cw), [in] "m"(op.in));
  return {false, op.result().raised};
}

class UnderflowTrap : public testing::Test {
 protected:
  void SetUp() override {
    struct sigaction action = {};
    action.sa_sigaction = on_floating_point_trap;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGFPE, &action, &previous_), 0);
  }
  void TearDown() override { sigaction(SIGFPE, &previous_, nullptr); }

 private:
  struct sigaction previous_ = {};
};

TEST_F(UnderflowTrap, TrapsExactlyWhenTheConversionSaysAndWithItsFlags) {
  Ext80Patterns patterns(0x7472'6170'7065'6421u);
  long traps = 0;
  test::Mismatches mismatches;
  for (long i = 0; i < 20'000; ++i) {
    const ext80::Ext80 v = patterns.next();
    const ext80::FpEnvironment env{x87::rounding_modes[i % 4], ext80::fp_underflow};
    const ext80::Converted<std::uint64_t> ours = ext80::to_double(v, env);
    const TrapOutcome x87 = store_and_wait(v, env);
    traps += x87.trapped ? 1 : 0;
    const bool ours_traps = ext80::trapping_condition(ours.raised, env) != 0;
    if (ours_traps != x87.trapped || ours.raised != x87.raised) {
      mismatches.add(test::ext80_hex(v) + " mode " + std::to_string(i % 4) + ": ours " +
                     (ours_traps ? "traps" : "no trap") + " flags " + test::hex(ours.raised, 2) + ", x87 " +
                     (x87.trapped ? "traps" : "no trap") + " flags " + test::hex(x87.raised, 2));
    }
  }
  EXPECT_EQ(mismatches.count(), 0) << mismatches.report();
  EXPECT_GT(traps, 100) << "too few tiny results drawn to show the rule";
  RecordProperty("traps", static_cast<int>(traps));
}

}  // namespace
}  // namespace keepvault
