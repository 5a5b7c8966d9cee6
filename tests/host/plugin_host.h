#pragma once
// A test host: loads the built plug-in as a host program would (LoadLibrary
// under Wine, dlopen natively), finds the seven exports by name and calls
// them. On Win32 every call goes through an assembly thunk that holds the
// export to the register convention and catches the structured exception a
// failure raises; natively the C++ exception is caught.

#include <cstdint>
#include <string>

#include "ext80/fp_environment.h"

namespace keepvault::test {

// How a call ended.
struct CallOutcome {
  enum class Kind { returned, write_failed, fp_trap, other };
  Kind kind = Kind::returned;
  FpConditions condition = 0;  // fp_trap: the condition that trapped
  std::string message;         // write_failed: the message, copied
  std::uint32_t code = 0;      // Win32: the exception code; 0 natively
};

// The x87 control word a call runs under: rounding control and exception
// masks (all masked, round to nearest, 64-bit precision by default).
struct CallEnvironment {
  std::uint16_t x87_control_word = 0x037F;
};

class PluginHost {
 public:
  // Loads the plug-in at `library_path`; throws std::runtime_error when the
  // library or one of its exports cannot be found.
  explicit PluginHost(const std::string& library_path);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  CallOutcome calculate(const void* input, void* output, void* instance,
                        CallEnvironment env = {}) const;
  std::uint8_t num_inputs() const;
  std::uint8_t num_outputs() const;
  void input_name(std::uint8_t index, unsigned char* name) const;
  void output_name(std::uint8_t index, unsigned char* name) const;
  void sim_start() const;
  void sim_stop() const;

 private:
  struct Exports;
  void* module_ = nullptr;
  Exports* exports_ = nullptr;
};

// The directory of the running test program, where the store's Data
// directory lies for a plug-in it loads ("...\" or ".../", with the separator).
std::string executable_directory();

}  // namespace keepvault::test
