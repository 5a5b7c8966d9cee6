// The Win32 call: through the thunk, which holds the export to the register
// convention and ends the call at the structured exception a failed step
// raises, as a host's own exception frame would.

#include "hosting/guarded_calculate.h"

#include "hosting/win32/thunk.h"

namespace keepvault::hosting {

CallOutcome guarded_calculate(const PluginExports& exports, const void* input, void* output, void* instance,
                              std::uint16_t control_word) {
  prepare_thunk_call(thunk_target(exports.calculate),
                     {thunk_argument(input), thunk_argument(output), thunk_argument(instance)}, control_word);
  const std::optional<CapturedException> raised = run_thunk_call();
  return raised ? outcome_of(*raised) : CallOutcome{};
}

}  // namespace keepvault::hosting
