#pragma once
// The step script: what a kvhost run does, step by step. Its format is
// described in tools/README.md.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ext80/ext80.h"

namespace keepvault::tools {

// The pseudo-pin that sets an instance's bank number (InstanceVector element 100).
inline constexpr std::string_view bank_pin = "bank";

struct PinValue {
  std::size_t instance;  // index into StepScript::instances
  std::string pin;       // a declared pin name, or bank_pin
  ext80::Ext80 value;
};

// Sets the pins given, then calls Calculate once for every instance, in the
// order they were declared.
struct Step {
  int line;
  std::vector<PinValue> inputs;
};

// The outputs after the latest step: each must equal its value, or that value
// narrowed to a double (as every loaded output is); a raw value must match
// all 10 bytes.
struct Expectation {
  int line;
  std::vector<PinValue> outputs;
  std::vector<bool> exact;  // per output: written as a raw pattern
};

using ScriptCommand = std::variant<Step, Expectation>;

struct StepScript {
  std::vector<std::string> instances;  // "main" when the script names none
  std::vector<ScriptCommand> commands;
};

// A line the script cannot run, with its number.
class ScriptError : public std::runtime_error {
 public:
  ScriptError(int line, const std::string& what)
      : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line), reason_(what) {}
  int line() const { return line_; }
  const std::string& reason() const { return reason_; }

 private:
  int line_;
  std::string reason_;
};

// Reads a script against the pin names the plug-in declares.
StepScript parse_step_script(std::string_view text, const std::vector<std::string>& input_names,
                             const std::vector<std::string>& output_names);

}  // namespace keepvault::tools
