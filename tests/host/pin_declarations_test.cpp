// The POSIX library's pin declarations through the test host, from the same
// table as the Win32 plug-in's.

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/host/pin_checks.h"
#include "tests/host/plugin_host.h"

namespace keepvault::test {
namespace {

class PinDeclarations : public ::testing::Test {
 protected:
  PluginHost host{KEEPVAULT_LIBRARY_PATH};
};

TEST_F(PinDeclarations, CountsAndNamesUnderEachRoundingMode) {
  for (std::uint16_t cw :
       {std::uint16_t{0x037F}, std::uint16_t{0x077F}, std::uint16_t{0x0B7F}, std::uint16_t{0x0F7F}}) {
    CallEnvironment env;
    env.x87_control_word = cw;
    const std::string where = "control word " + std::to_string(cw);
    expect_pin_counts(host, env, where);
    expect_pin_names(host, env, where);
  }
}

TEST_F(PinDeclarations, HooksReturnAndLeaveTheDeclarations) {
  host.sim_start();
  host.sim_stop();
  expect_pin_counts(host, {}, "after the hooks");
}

// The C convention has no room for register garbage, stack misalignment or
// values on the x87 stack: asking for them is refused, not ignored.
TEST_F(PinDeclarations, Win32OnlyConditionsAreRefused) {
  CallEnvironment garbage;
  garbage.byte_argument_garbage = 0xFFFF'FF00u;
  EXPECT_THROW(host.num_inputs(garbage), std::invalid_argument);
  CallEnvironment misaligned;
  misaligned.stack_misalignment = 4;
  EXPECT_THROW(host.sim_start(misaligned), std::invalid_argument);
  CallEnvironment stacked;
  stacked.x87_depth = 1;
  EXPECT_THROW(host.num_outputs(stacked), std::invalid_argument);
}

}  // namespace
}  // namespace keepvault::test
