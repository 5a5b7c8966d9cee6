#pragma once
// A test host: loads the built plug-in through the hosting library, as a
// host program would (LoadLibrary under Wine, dlopen natively), and calls its
// exports under the conditions the tests ask for. On Win32 every call goes
// through the hosting library's assembly thunk, which holds the export to the
// register convention and catches the structured exception a failure raises;
// natively the C++ exception is caught.
//
// A broken convention (a callee-saved register or the stack pointer not
// restored, the x87 register stack or control word changed, an unmasked x87
// exception left pending) throws std::logic_error naming the export and what
// it broke, so that no test can pass over it. Calls are not reentrant: the
// host makes one at a time, from one thread, as a simulation host does.

#include <array>
#include <cstdint>
#include <string>

#include "ext80/ext80.h"
#include "ext80/fp_environment.h"
#include "hosting/guarded_calculate.h"
#include "hosting/plugin_library.h"

namespace keepvault::test {

// How a call ended: the hosting library's outcome.
using hosting::CallOutcome;

// The most values the x87 register stack holds.
inline constexpr std::size_t x87_stack_size = 8;

// The machine state a call runs under.
struct CallEnvironment {
  // The x87 control word: rounding control and exception masks (all masked,
  // round to nearest, 64-bit precision by default). Set on both builds.
  std::uint16_t x87_control_word = 0x037F;

  // Win32 only (natively a call that asks for them throws
  // std::invalid_argument, since the C convention leaves no room for them):

  // Bits 8-31 of the register that carries an 8-bit argument (the index of
  // InputName and OutputName); the low byte is the argument. For exports
  // without an argument, EAX starts with it, so that an 8-bit result is
  // seen to be taken from AL alone.
  std::uint32_t byte_argument_garbage = 0;
  // ESP mod 16 at the call instruction: 0, 4, 8 or 12, the alignments a
  // host that keeps 4-byte alignment can give.
  std::uint8_t stack_misalignment = 0;
  // Values on the x87 register stack during the call: x87_stack[0] in ST(0)
  // down to x87_stack[x87_depth - 1]. Each must come back bit for bit, with
  // the stack's depth and tag word unchanged.
  std::array<ext80::Ext80, x87_stack_size> x87_stack{};
  std::uint8_t x87_depth = 0;  // 0..8
};

class PluginHost {
 public:
  // Loads the plug-in at `library_path`; throws std::runtime_error when the
  // library or one of its exports cannot be found.
  explicit PluginHost(const std::string& library_path) : library_(library_path) {}

  CallOutcome calculate(const void* input, void* output, void* instance, CallEnvironment env = {}) const;
  // Calculate without the checks, whose frame is one per process: for hosts
  // that step instances from several threads at once. A failure is not
  // caught.
  void calculate_unchecked(const void* input, void* output, void* instance) const {
    library_.exports().calculate(input, output, instance);
  }
  std::uint8_t num_inputs(CallEnvironment env = {}) const;
  std::uint8_t num_outputs(CallEnvironment env = {}) const;
  void input_name(std::uint8_t index, unsigned char* name, CallEnvironment env = {}) const;
  void output_name(std::uint8_t index, unsigned char* name, CallEnvironment env = {}) const;
  void sim_start(CallEnvironment env = {}) const;
  void sim_stop(CallEnvironment env = {}) const;

 private:
  hosting::PluginLibrary library_;
};

// The directory of the running test program, where the store's Data
// directory lies for a plug-in it loads ("...\" or ".../", with the separator).
std::string executable_directory();

}  // namespace keepvault::test
