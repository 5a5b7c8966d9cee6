// The Win32 test host: every call through the hosting library's thunk, with
// sentinels in the registers the export must preserve, and the checks of
// what it left behind.

#include "tests/host/plugin_host.h"

#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "hosting/win32/thunk.h"
#include "tests/host/x87_state.h"

namespace keepvault::test {

namespace {

using hosting::CapturedException;
using hosting::thunk_argument;
using hosting::thunk_target;

// What the callee-saved registers hold during a call; each must come back.
constexpr std::uint32_t ebx_sentinel = 0xB8B8'1001;
constexpr std::uint32_t esi_sentinel = 0x5151'2002;
constexpr std::uint32_t edi_sentinel = 0xD1D1'3003;
constexpr std::uint32_t ebp_sentinel = 0xEBEB'4004;
// What an argument register holds when the export takes nothing from it.
constexpr std::uint32_t unused_argument = 0xC0C0'5005;

struct Arguments {
  std::uint32_t eax = unused_argument;
  std::uint32_t edx = unused_argument;
  std::uint32_t ecx = unused_argument;
};

std::uint32_t byte_argument(std::uint8_t value, const CallEnvironment& env) {
  return (env.byte_argument_garbage & 0xFFFF'FF00u) | value;
}

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

void check_register(std::string_view export_name, const char* reg, std::uint32_t expected, std::uint32_t actual) {
  if (actual != expected) {
    throw std::logic_error(std::string(export_name) + ": " + reg + " not preserved (" + hex(expected) +
                           " before the call, " + hex(actual) + " after)");
  }
}

// The outcome of a raised exception; a write failure or a trap that breaks
// its rules (four parameters, the path inside the NUL-terminated message,
// non-continuable) fails the call.
CallOutcome checked_outcome(std::string_view export_name, const CapturedException& e) {
  CallOutcome outcome = hosting::outcome_of(e);
  if (outcome.kind == CallOutcome::Kind::other) return outcome;
  if (!e.fault.empty()) throw std::logic_error(std::string(export_name) + ": " + e.fault);
  if (e.continuable) {
    throw std::logic_error(std::string(export_name) + ": exception " + hex(e.code) + " raised continuable");
  }
  return outcome;
}

struct Call {
  std::uint32_t eax = 0;  // EAX after a call that returned
  CallOutcome outcome;
};

Call call_export(std::string_view export_name, const void* function, Arguments args, const CallEnvironment& env) {
  if (env.stack_misalignment % 4 != 0 || env.stack_misalignment > 12) {
    throw std::invalid_argument("stack_misalignment must be 0, 4, 8 or 12");
  }
  // A copy: the frame's bytes written below might alias the environment.
  const std::size_t x87_depth = env.x87_depth;
  if (x87_depth > x87_stack_size) throw std::invalid_argument("x87_depth must be 0..8");

  hosting::ThunkFrame& frame =
      hosting::prepare_thunk_call(function, {args.eax, args.edx, args.ecx}, env.x87_control_word);
  frame.ebx = ebx_sentinel;
  frame.esi = esi_sentinel;
  frame.edi = edi_sentinel;
  frame.ebp = ebp_sentinel;
  frame.stack_misalignment = env.stack_misalignment;
  frame.x87_depth = static_cast<std::uint32_t>(x87_depth);
  for (std::size_t i = 0; i < x87_depth; ++i) {
    ext80::write(frame.x87_values + i * ext80::bytes, env.x87_stack[i]);
  }

  const std::optional<CapturedException> raised = hosting::run_thunk_call();

  check_x87_preserved(export_name, read_x87_state(frame.fpu_before), read_x87_state(frame.fpu_after), x87_depth);
  if (raised) return {0, checked_outcome(export_name, *raised)};

  check_register(export_name, "EBX", ebx_sentinel, frame.after_ebx);
  check_register(export_name, "ESI", esi_sentinel, frame.after_esi);
  check_register(export_name, "EDI", edi_sentinel, frame.after_edi);
  check_register(export_name, "EBP", ebp_sentinel, frame.after_ebp);
  check_register(export_name, "ESP", frame.esp_at_call, frame.after_esp);
  return {frame.after_eax, {}};
}

// An export other than Calculate has no failure to raise.
std::uint32_t call_plain(std::string_view export_name, const void* function, Arguments args,
                         const CallEnvironment& env) {
  Call call = call_export(export_name, function, args, env);
  if (call.outcome.kind != CallOutcome::Kind::returned) {
    throw std::logic_error(std::string(export_name) + ": raised exception " + hex(call.outcome.code));
  }
  return call.eax;
}

std::uint8_t low_byte(std::uint32_t eax) { return static_cast<std::uint8_t>(eax & 0xFFu); }

}  // namespace

CallOutcome PluginHost::calculate(const void* input, void* output, void* instance, CallEnvironment env) const {
  return call_export("Calculate", thunk_target(library_.exports().calculate),
                     {thunk_argument(input), thunk_argument(output), thunk_argument(instance)}, env)
      .outcome;
}

std::uint8_t PluginHost::num_inputs(CallEnvironment env) const {
  return low_byte(
      call_plain("NumInputs", thunk_target(library_.exports().num_inputs), {.eax = env.byte_argument_garbage}, env));
}

std::uint8_t PluginHost::num_outputs(CallEnvironment env) const {
  return low_byte(
      call_plain("NumOutputs", thunk_target(library_.exports().num_outputs), {.eax = env.byte_argument_garbage}, env));
}

void PluginHost::input_name(std::uint8_t index, unsigned char* name, CallEnvironment env) const {
  call_plain("InputName", thunk_target(library_.exports().input_name),
             {.eax = byte_argument(index, env), .edx = thunk_argument(name)}, env);
}

void PluginHost::output_name(std::uint8_t index, unsigned char* name, CallEnvironment env) const {
  call_plain("OutputName", thunk_target(library_.exports().output_name),
             {.eax = byte_argument(index, env), .edx = thunk_argument(name)}, env);
}

void PluginHost::sim_start(CallEnvironment env) const {
  call_plain("SimStart", thunk_target(library_.exports().sim_start), {.eax = env.byte_argument_garbage}, env);
}

void PluginHost::sim_stop(CallEnvironment env) const {
  call_plain("SimStop", thunk_target(library_.exports().sim_stop), {.eax = env.byte_argument_garbage}, env);
}

}  // namespace keepvault::test
