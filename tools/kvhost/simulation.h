#pragma once
// A run of a step script: the instances' vectors, the steps, the checks.

#include <cstdint>
#include <string>

#include "ext80/fp_environment.h"
#include "plugin.h"
#include "step_script.h"
#include "trace.h"

namespace keepvault::tools {

struct RunSettings {
  ext80::FpEnvironment fpu;  // the floating-point environment of every Calculate call
  bool stop_at_failure;      // end the run at the first failed step
  std::string script_name;   // for the messages: FILE:LINE
};

struct RunResult {
  int failed_steps = 0;
  int unmet_expectations = 0;
};

// SimStart, the script's commands, SimStop (also when the trace throws).
RunResult run_script(const Plugin& plugin, const StepScript& script, const RunSettings& settings, const PinNames& pins,
                     Trace& trace);

}  // namespace keepvault::tools
