// Every export called as hosts may call it: garbage above 8-bit arguments,
// each stack alignment a 4-byte-aligned host can give, and an x87 register
// stack empty, partly filled or full. The test host fails any call that
// breaks the register convention; these tests check what the calls do.

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "keepvault/keepvault.h"
#include "tests/host/pin_checks.h"
#include "tests/host/plugin_host.h"

namespace keepvault::test {
namespace {

// One way of calling an export: the bits put above an 8-bit argument, the stack pointer's offset
// from a 16-byte boundary, and the number of x87 registers in use at the call.
struct Conditions {
  std::uint32_t garbage;
  std::uint8_t misalignment;
  std::uint8_t x87_depth;
};

// Gives the full product of 3 garbage patterns, 4 alignments and 3 depths, 36 conditions in all.
// The low byte of each pattern is zero, so the garbage stays clear of the 8-bit argument's own
// value. Depth 8 fills the x87 stack, leaving no free register.
std::vector<Conditions> every_condition() {
  std::vector<Conditions> all;
  for (std::uint32_t garbage : {0x0000'0000u, 0xFFFF'FF00u, 0x5A3C'9600u}) {
    for (int misalignment : {0, 4, 8, 12}) {
      for (int depth : {0, 3, 8}) {
        // The casts are needed because braced initialisation rejects narrowing an int loop
        // variable to std::uint8_t.
        all.push_back({garbage, static_cast<std::uint8_t>(misalignment), static_cast<std::uint8_t>(depth)});
      }
    }
  }
  return all;
}

// Names the condition in failure messages, since one test loops over all of them. The longest text
// is about 50 characters and fits the buffer.
std::string describe(const Conditions& c) {
  char text[96];
  std::snprintf(text, sizeof text, "garbage 0x%08X, ESP mod 16 = %u, %u x87 values", static_cast<unsigned>(c.garbage),
                unsigned{c.misalignment}, unsigned{c.x87_depth});
  return text;
}

// Values of every kind the host's own code may hold in x87 registers.
constexpr std::array<ext80::Ext80, x87_stack_size> host_x87_values = {{
    {0x8000'0000'0000'0000ull, 0x3FFF},  // 1
    {0x0000'0000'0000'0000ull, 0x8000},  // -0
    {0xC000'0000'0000'1234ull, 0x7FFF},  // quiet NaN with a payload
    {0x0000'0000'0000'0001ull, 0x0000},  // smallest denormal
    {0x8000'0000'0000'0000ull, 0xFFFF},  // -infinity
    {0xFFFF'FFFF'FFFF'FFFFull, 0x7FFE},  // largest finite
    {0xA000'0000'0000'0001ull, 0x4000},  // just above 2.5
    {0xC90F'DAA2'2168'C235ull, 0x4000},  // pi
}};

// The x87 contents are the same under all conditions; only x87_depth varies.
CallEnvironment environment(const Conditions& c) {
  CallEnvironment env;
  env.byte_argument_garbage = c.garbage;
  env.stack_misalignment = c.misalignment;
  env.x87_stack = host_x87_values;
  env.x87_depth = c.x87_depth;
  return env;
}

// The host's three vectors, long enough for the component.
struct Vectors {
  // The sizes come from the highest index in use: inputs 0 to 15 and two strobes, 16 outputs, and
  // instance values up to bank_number at 100. Zero initialisation also makes both previous strobe
  // levels start low.
  std::array<unsigned char, 18 * ext80::bytes> input{};
  std::array<unsigned char, 16 * ext80::bytes> output{};
  std::array<unsigned char, 101 * ext80::bytes> instance{};
};

// Element i of a vector set to d, converted by the x87 itself.
void put(unsigned char* vector, std::size_t i, long double d) {
  // Copies only the ext80::bytes of the value, leaving out any padding of long double, and needs
  // no alignment of the element.
  std::memcpy(vector + ext80::bytes * i, &d, ext80::bytes);
}

// Returns raw bytes, so comparisons are exact to the bit and do not load the value into an x87
// register.
template <std::size_t N>
std::array<unsigned char, ext80::bytes> element(const std::array<unsigned char, N>& vector, std::size_t i) {
  std::array<unsigned char, ext80::bytes> e;
  std::memcpy(e.data(), vector.data() + ext80::bytes * i, ext80::bytes);
  return e;
}

constexpr std::size_t write_strobe = 16, read_strobe = 17;
constexpr std::size_t previous_write_level = 50, previous_read_level = 51, bank_number = 100;
constexpr int bank = 7;

// GoogleTest builds a new fixture for each test, so each test gets its own PluginHost.
class PluginConvention : public ::testing::Test {
 protected:
  PluginHost host{KEEPVAULT_PLUGIN_PATH};
};

TEST_F(PluginConvention, PinCountsUnderEveryCondition) {
  for (const Conditions& c : every_condition()) expect_pin_counts(host, environment(c), describe(c));
}

TEST_F(PluginConvention, PinNamesUnderEveryCondition) {
  for (const Conditions& c : every_condition()) expect_pin_names(host, environment(c), describe(c));
}

TEST_F(PluginConvention, StepWithoutFallingEdgeWritesOnlyThePreviousLevels) {
  for (const Conditions& c : every_condition()) {
    Vectors v;
    // The three fills use different factors, so a stray write or a copy from one vector to another
    // shows up in the comparisons. They must come before the put calls, which would otherwise be
    // overwritten.
    for (std::size_t i = 0; i < v.input.size(); ++i) v.input[i] = static_cast<unsigned char>(i * 7);
    for (std::size_t i = 0; i < v.output.size(); ++i) v.output[i] = static_cast<unsigned char>(i * 11);
    for (std::size_t i = 0; i < v.instance.size(); ++i) v.instance[i] = static_cast<unsigned char>(i * 13);
    put(v.input.data(), write_strobe, 5.0L);  // rising: the previous levels are low
    put(v.input.data(), read_strobe, 4.0L);
    put(v.instance.data(), previous_write_level, 1.0L);
    put(v.instance.data(), previous_read_level, -3.0L);
    const Vectors before = v;
    EXPECT_EQ(host.calculate(v.input.data(), v.output.data(), v.instance.data(), environment(c)).kind,
              CallOutcome::Kind::returned)
        << describe(c);
    // The expected state is the state before the call with two elements replaced by the raw strobe
    // inputs. Comparing whole vectors then catches a change to any other byte.
    Vectors expected = before;
    std::memcpy(expected.instance.data() + ext80::bytes * previous_write_level,
                before.input.data() + ext80::bytes * write_strobe, ext80::bytes);
    std::memcpy(expected.instance.data() + ext80::bytes * previous_read_level,
                before.input.data() + ext80::bytes * read_strobe, ext80::bytes);
    EXPECT_EQ(v.input, expected.input) << describe(c);
    EXPECT_EQ(v.output, expected.output) << describe(c);
    EXPECT_EQ(v.instance, expected.instance) << describe(c);
  }
}

// The store path, with a Data directory beside the test program.
class PluginStoreConvention : public PluginConvention {
 protected:
  // Clears what an interrupted run may have left, because CreateDirectoryA fails when the
  // directory already exists.
  void SetUp() override {
    remove_data_directory();
    ASSERT_TRUE(CreateDirectoryA(data_directory.c_str(), nullptr)) << data_directory;
  }
  void TearDown() override { remove_data_directory(); }

  // The files go first, as RemoveDirectoryA removes only an empty directory. Results are ignored
  // because the files or the directory may not exist.
  void remove_data_directory() const {
    DeleteFileA(bank_file.c_str());
    DeleteFileA((data_directory + "\\Keepvault.lock").c_str());  // saves lock their bank in it
    RemoveDirectoryA(data_directory.c_str());
  }
  bool bank_file_exists() const { return GetFileAttributesA(bank_file.c_str()) != INVALID_FILE_ATTRIBUTES; }

  // One step with the given strobe levels and whatever the vectors hold.
  CallOutcome step(Vectors& v, long double write, long double read, const Conditions& c) const {
    put(v.input.data(), write_strobe, write);
    put(v.input.data(), read_strobe, read);
    return host.calculate(v.input.data(), v.output.data(), v.instance.data(), environment(c));
  }

  // Must stay declared before bank_file, which is built from it, because members are initialised
  // in declaration order. No separator is added here, so executable_directory() has to end with
  // one.
  const std::string data_directory = executable_directory() + "Data";
  const std::string bank_file = data_directory + "\\Keepvault" + std::to_string(bank) + ".ini";
};

Vectors bank_vectors() {
  Vectors v;
  // The inputs run from -3 to 15.75 in steps of 1.25. They are distinct, exact in binary and short
  // in decimal, and none is zero, so outputs left at their initial zeros cannot pass for a loaded
  // bank.
  for (std::size_t i = 0; i < 16; ++i) put(v.input.data(), i, 1.25L * static_cast<long double>(i) - 3.0L);
  put(v.instance.data(), bank_number, bank);
  return v;
}

TEST_F(PluginStoreConvention, SaveAndLoadUnderEveryCondition) {
  for (const Conditions& c : every_condition()) {
    // Removes the file of the previous condition, which would otherwise hide a save that did not
    // happen.
    DeleteFileA(bank_file.c_str());
    Vectors v = bank_vectors();
    EXPECT_EQ(step(v, 5.0L, 5.0L, c).kind, CallOutcome::Kind::returned) << describe(c);
    EXPECT_FALSE(bank_file_exists()) << describe(c) << ": saved without a falling edge";
    EXPECT_EQ(step(v, 0.0L, 5.0L, c).kind, CallOutcome::Kind::returned) << describe(c);
    EXPECT_TRUE(bank_file_exists()) << describe(c) << ": falling /WR saved nothing";
    // /WR stays low and only /RD falls, so this step loads without saving again.
    EXPECT_EQ(step(v, 0.0L, 0.0L, c).kind, CallOutcome::Kind::returned) << describe(c);
    for (std::size_t i = 0; i < 16; ++i) {
      EXPECT_EQ(element(v.output, i), element(v.input, i)) << describe(c) << ", R" << i;
    }
  }
}

TEST_F(PluginStoreConvention, RunHooksKeepThePreviousWriteLevel) {
  for (const Conditions& c : every_condition()) {
    DeleteFileA(bank_file.c_str());
    Vectors v = bank_vectors();
    EXPECT_EQ(step(v, 5.0L, 0.0L, c).kind, CallOutcome::Kind::returned) << describe(c);
    host.sim_stop(environment(c));
    host.sim_start(environment(c));
    EXPECT_FALSE(bank_file_exists()) << describe(c) << ": a hook saved the bank";
    // The edge spans the hooks: the level was 5 before them and is 0 now. Had a hook cleared the
    // stored level, this step would see 0 after 0 and save nothing.
    EXPECT_EQ(step(v, 0.0L, 0.0L, c).kind, CallOutcome::Kind::returned) << describe(c);
    EXPECT_TRUE(bank_file_exists()) << describe(c) << ": the hooks reset PreviousWriteLevel";
  }
}

TEST_F(PluginStoreConvention, WriteFailureReachesTheHostUnderEveryCondition) {
  remove_data_directory();  // the library never creates it: the save must fail
  for (const Conditions& c : every_condition()) {
    Vectors v = bank_vectors();
    EXPECT_EQ(step(v, 5.0L, 0.0L, c).kind, CallOutcome::Kind::returned) << describe(c);
    // Taken after the successful step, so it holds the high level that the failing step must not
    // replace. With it kept, the next low strobe is again a falling edge.
    const auto write_level = element(v.instance, previous_write_level);
    const CallOutcome failed = step(v, 0.0L, 0.0L, c);
    EXPECT_EQ(failed.kind, CallOutcome::Kind::write_failed) << describe(c);
    EXPECT_EQ(failed.code, KEEPVAULT_EXCEPTION_WRITE_FAILED) << describe(c);
    EXPECT_EQ(failed.message, "nach " + bank_file + " kann nicht geschrieben werden") << describe(c);
    EXPECT_EQ(failed.path, bank_file) << describe(c);
    EXPECT_EQ(element(v.instance, previous_write_level), write_level)
        << describe(c) << ": a failed save must leave PreviousWriteLevel for the retry";
  }
}

}  // namespace
}  // namespace keepvault::test
