#pragma once
// A run of a step script: the instances' vectors, the steps, the checks.

#include <cstdint>

#include "plugin.h"
#include "step_script.h"
#include "trace.h"
#include "vcd_writer.h"

namespace keepvault::tools {

struct RunSettings {
  std::uint16_t control_word;  // the x87 control word of every Calculate call
  bool stop_at_failure;        // end the run at the first failed step
};

struct RunResult {
  int failed_steps = 0;
  int unmet_expectations = 0;
};

// SimStart, the script's commands, SimStop. vcd may be null.
RunResult run_script(const Plugin& plugin, const StepScript& script, const RunSettings& settings,
                     const std::vector<std::string>& input_names,
                     const std::vector<std::string>& output_names, Trace& trace, VcdWriter* vcd);

}  // namespace keepvault::tools
