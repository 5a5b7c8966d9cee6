#pragma once
// Calculate called as a host calls it, with the failure that ends a step
// caught: on Win32 the structured exception, through the thunk (arguments in
// EAX, EDX and ECX, an exception frame of its own around the call); natively
// the library's C++ exceptions.

#include <cstdint>
#include <string>

#include "ext80/fp_environment.h"
#include "hosting/plugin_library.h"

namespace keepvault::hosting {

// How a call ended.
struct CallOutcome {
  enum class Kind { returned, write_failed, fp_trap, other };
  Kind kind = Kind::returned;
  ext80::FpConditions condition = 0;  // fp_trap: the condition that trapped
  std::string message;                // write_failed: the plug-in's message; otherwise what failed, in words
  std::string path;                   // write_failed: the bank file's path, inside the message
  std::uint32_t code = 0;             // Win32: the structured exception's code; 0 natively
};

// One call of Calculate with the x87 control word `control_word`; the
// caller's x87 control word comes back on every way out. Not reentrant: the host
// makes one call at a time (on Win32 the thunk's frame is one per process).
CallOutcome guarded_calculate(const PluginExports& exports, const void* input, void* output, void* instance,
                              std::uint16_t control_word);

}  // namespace keepvault::hosting
