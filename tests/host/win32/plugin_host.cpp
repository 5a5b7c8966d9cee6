// The Win32 test host: LoadLibraryA, GetProcAddress, and every call through
// the assembly thunk that holds the export to the register convention.

#include "tests/host/plugin_host.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "tests/host/exports.h"
#include "tests/host/win32/seh_handler.h"
#include "tests/host/win32/thunk_frame.h"
#include "tests/host/x87_state.h"
#include "keepvault/keepvault.h"

keepvault::test::ThunkFrame keepvault_thunk_frame;

namespace keepvault::test {

namespace {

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

std::uint32_t address(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

std::uint32_t byte_argument(std::uint8_t value, const CallEnvironment& env) {
  return (env.byte_argument_garbage & 0xFFFF'FF00u) | value;
}

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

void check_register(std::string_view export_name, const char* reg, std::uint32_t expected,
                    std::uint32_t actual) {
  if (actual != expected) {
    throw std::logic_error(std::string(export_name) + ": " + reg + " not preserved (" +
                           hex(expected) + " before the call, " + hex(actual) + " after)");
  }
}

FpConditions condition_of(std::uint32_t code) {
  switch (code) {
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_STACK_CHECK: return fp_invalid;
    case EXCEPTION_FLT_DENORMAL_OPERAND: return fp_denormal;
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return fp_divide_by_zero;
    case EXCEPTION_FLT_OVERFLOW: return fp_overflow;
    case EXCEPTION_FLT_UNDERFLOW: return fp_underflow;
    case EXCEPTION_FLT_INEXACT_RESULT: return fp_inexact;
    default: return 0;
  }
}

CallOutcome outcome_of(std::string_view export_name, CapturedException&& e) {
  CallOutcome outcome;
  outcome.code = e.code;
  outcome.condition = condition_of(e.code);
  if (e.code == KEEPVAULT_EXCEPTION_WRITE_FAILED) {
    outcome.kind = CallOutcome::Kind::write_failed;
    outcome.message = std::move(e.message);
    outcome.path = std::move(e.path);
  } else if (outcome.condition != 0) {
    outcome.kind = CallOutcome::Kind::fp_trap;
  } else {
    outcome.kind = CallOutcome::Kind::other;
    return outcome;
  }
  if (!e.fault.empty()) throw std::logic_error(std::string(export_name) + ": " + e.fault);
  if (e.continuable) {
    throw std::logic_error(std::string(export_name) + ": exception " + hex(e.code) +
                           " raised continuable");
  }
  return outcome;
}

struct Call {
  std::uint32_t eax = 0;  // EAX after a call that returned
  CallOutcome outcome;
};

Call call_export(std::string_view export_name, const void* function, Arguments args,
                 const CallEnvironment& env) {
  if (env.stack_misalignment % 4 != 0 || env.stack_misalignment > 12) {
    throw std::invalid_argument("stack_misalignment must be 0, 4, 8 or 12");
  }
  if (env.x87_depth > x87_stack_size) throw std::invalid_argument("x87_depth must be 0..8");

  ThunkFrame& frame = keepvault_thunk_frame;
  frame = ThunkFrame{};
  frame.function = function;
  frame.eax = args.eax;
  frame.edx = args.edx;
  frame.ecx = args.ecx;
  frame.ebx = ebx_sentinel;
  frame.esi = esi_sentinel;
  frame.edi = edi_sentinel;
  frame.ebp = ebp_sentinel;
  frame.stack_misalignment = env.stack_misalignment;
  frame.control_word = env.x87_control_word;
  frame.x87_depth = env.x87_depth;
  for (std::size_t i = 0; i < env.x87_depth; ++i) {
    write_ext80(frame.x87_values + i * ext80_bytes, env.x87_stack[i]);
  }
  captured_exception = CapturedException{};

  keepvault_thunk_call();

  check_x87_preserved(export_name, read_x87_state(frame.fpu_before),
                      read_x87_state(frame.fpu_after), env.x87_depth);
  if (frame.raised != 0) return {0, outcome_of(export_name, std::move(captured_exception))};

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
    throw std::logic_error(std::string(export_name) + ": raised exception " +
                           hex(call.outcome.code));
  }
  return call.eax;
}

std::uint8_t low_byte(std::uint32_t eax) { return static_cast<std::uint8_t>(eax & 0xFFu); }

}  // namespace

PluginHost::PluginHost(const std::string& library_path) {
  HMODULE module = LoadLibraryA(library_path.c_str());
  if (module == nullptr) {
    throw std::runtime_error("LoadLibraryA(" + library_path + ") failed with error " +
                             std::to_string(GetLastError()));
  }
  module_ = module;
  try {
    exports_ = new Exports(find_exports(
        [module](const char* name) {
          return reinterpret_cast<const void*>(GetProcAddress(module, name));
        },
        library_path));
  } catch (...) {
    FreeLibrary(module);
    throw;
  }
}

PluginHost::~PluginHost() {
  delete exports_;
  FreeLibrary(static_cast<HMODULE>(module_));
}

CallOutcome PluginHost::calculate(const void* input, void* output, void* instance,
                                  CallEnvironment env) const {
  return call_export("Calculate", exports_->calculate,
                     {address(input), address(output), address(instance)}, env)
      .outcome;
}

void PluginHost::calculate_unchecked(const void* input, void* output, void* instance) const {
  using Calculate = void __attribute__((regparm(3))) (*)(const void*, void*, void*);
  reinterpret_cast<Calculate>(const_cast<void*>(exports_->calculate))(input, output, instance);
}

std::uint8_t PluginHost::num_inputs(CallEnvironment env) const {
  return low_byte(call_plain("NumInputs", exports_->num_inputs,
                             {.eax = env.byte_argument_garbage}, env));
}

std::uint8_t PluginHost::num_outputs(CallEnvironment env) const {
  return low_byte(call_plain("NumOutputs", exports_->num_outputs,
                             {.eax = env.byte_argument_garbage}, env));
}

void PluginHost::input_name(std::uint8_t index, unsigned char* name, CallEnvironment env) const {
  call_plain("InputName", exports_->input_name,
             {.eax = byte_argument(index, env), .edx = address(name)}, env);
}

void PluginHost::output_name(std::uint8_t index, unsigned char* name, CallEnvironment env) const {
  call_plain("OutputName", exports_->output_name,
             {.eax = byte_argument(index, env), .edx = address(name)}, env);
}

void PluginHost::sim_start(CallEnvironment env) const {
  call_plain("SimStart", exports_->sim_start, {.eax = env.byte_argument_garbage}, env);
}

void PluginHost::sim_stop(CallEnvironment env) const {
  call_plain("SimStop", exports_->sim_stop, {.eax = env.byte_argument_garbage}, env);
}

}  // namespace keepvault::test
