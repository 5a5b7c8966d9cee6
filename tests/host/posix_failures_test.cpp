// The POSIX host maps what Calculate throws into the call's outcome, and puts
// the caller's x87 control word back after every call.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/x87_control_word.h"
#include "tests/host/plugin_host.h"

namespace keepvault::test {
namespace {

void put(unsigned char* vector, std::size_t i, long double d) { std::memcpy(vector + 10 * i, &d, 10); }

TEST(PosixHost, WriteFailureBecomesAnOutcomeWithMessageAndPath) {
  const std::string data = executable_directory() + "Data";
  ASSERT_FALSE(std::filesystem::exists(data)) << "the save must find no Data directory";
  PluginHost host(KEEPVAULT_LIBRARY_PATH);
  unsigned char input[18 * 10] = {}, output[16 * 10] = {}, instance[101 * 10] = {};
  put(instance, 50, 5.0L);   // PreviousWriteLevel high, /WR low: a falling edge
  put(instance, 100, 3.0L);  // bank 3
  const CallOutcome outcome = host.calculate(input, output, instance);
  EXPECT_EQ(outcome.kind, CallOutcome::Kind::write_failed);
  EXPECT_EQ(outcome.path, data + "/Keepvault3.ini");
  EXPECT_EQ(outcome.message, "nach " + data + "/Keepvault3.ini kann nicht geschrieben werden");
}

TEST(PosixHost, CallerControlWordIsRestored) {
  PluginHost host(KEEPVAULT_LIBRARY_PATH);
  const std::uint16_t caller = platform::read_x87_control_word();
  CallEnvironment env;
  env.x87_control_word = static_cast<std::uint16_t>(caller ^ 0x0C00);  // another rounding mode
  host.num_inputs(env);
  EXPECT_EQ(platform::read_x87_control_word(), caller);
}

}  // namespace
}  // namespace keepvault::test
