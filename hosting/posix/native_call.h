#pragma once
// The two halves of a native call of Calculate, for a host that looks at the
// x87 unit between them: the control word for the call, and the library's
// C++ exceptions caught as an outcome.

#include <cstdint>

#include "hosting/guarded_calculate.h"

namespace keepvault::hosting {

// Loads a control word for the scope's life; then the caller's again. Each
// load clears pending conditions first: a flag left set would trap at the
// next x87 instruction once its exception is unmasked.
class X87ControlWordScope {
 public:
  explicit X87ControlWordScope(std::uint16_t control_word);
  ~X87ControlWordScope();
  X87ControlWordScope(const X87ControlWordScope&) = delete;
  X87ControlWordScope& operator=(const X87ControlWordScope&) = delete;

 private:
  std::uint16_t caller_control_word_;
};

// Calculate under the x87 state as it is, its exception caught.
CallOutcome calculate_catching(const PluginExports& exports, const void* input, void* output, void* instance);

}  // namespace keepvault::hosting
