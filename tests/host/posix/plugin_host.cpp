// The POSIX test host: dlopen, dlsym, and calls through plain function
// pointers with the C convention, under the x87 control word asked for.

#include "tests/host/plugin_host.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string_view>

#include "tests/host/exports.h"
#include "tests/host/x87_state.h"
#include "keepvault/keepvault.h"

namespace keepvault::test {

namespace {

using CalculateFunction = void (*)(const void*, void*, void*);
using CountFunction = std::uint8_t (*)();
using NameFunction = void (*)(std::uint8_t, unsigned char*);
using HookFunction = void (*)();

template <class F>
F as(const void* p) {
  return reinterpret_cast<F>(const_cast<void*>(p));
}

void check_supported(const CallEnvironment& env) {
  if (env.byte_argument_garbage != 0 || env.stack_misalignment != 0 || env.x87_depth != 0) {
    throw std::invalid_argument(
        "argument garbage, stack misalignment and x87 stack values are Win32 only");
  }
}

X87State current_x87_state() {
  unsigned char image[x87_environment_bytes];
  // fnstenv masks every exception afterwards: fldenv puts the state back.
  asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(image));
  return read_x87_state(image);
}

// Runs `call` with the x87 control word of `env`, restores the caller's
// afterwards, and checks the x87 unit the call left behind, also when it
// threw.
template <class Call>
auto with_environment(std::string_view export_name, const CallEnvironment& env, Call call) {
  check_supported(env);
  std::uint16_t caller_control_word;
  asm volatile("fnstcw %0" : "=m"(caller_control_word));
  asm volatile("fnclex\n\tfldcw %0" : : "m"(env.x87_control_word));
  const X87State before = current_x87_state();
  struct Restore {
    std::uint16_t control_word;
    ~Restore() { asm volatile("fnclex\n\tfldcw %0" : : "m"(control_word)); }
  } restore{caller_control_word};
  try {
    auto result = call();
    check_x87_preserved(export_name, before, current_x87_state(), 0);
    return result;
  } catch (const std::logic_error&) {
    throw;
  } catch (...) {
    check_x87_preserved(export_name, before, current_x87_state(), 0);
    throw;
  }
}

FpConditions condition_of(FloatingPointTrap::Condition c) {
  switch (c) {
    case FloatingPointTrap::Condition::invalid: return fp_invalid;
    case FloatingPointTrap::Condition::denormal: return fp_denormal;
    case FloatingPointTrap::Condition::overflow: return fp_overflow;
    case FloatingPointTrap::Condition::underflow: return fp_underflow;
    case FloatingPointTrap::Condition::inexact: return fp_inexact;
  }
  return 0;
}

}  // namespace

PluginHost::PluginHost(const std::string& library_path) {
  void* module = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) throw std::runtime_error("dlopen: " + std::string(dlerror()));
  module_ = module;
  try {
    exports_ = new Exports(find_exports(
        [module](const char* name) { return static_cast<const void*>(dlsym(module, name)); },
        library_path));
  } catch (...) {
    dlclose(module);
    throw;
  }
}

PluginHost::~PluginHost() {
  delete exports_;
  dlclose(module_);
}

CallOutcome PluginHost::calculate(const void* input, void* output, void* instance,
                                  CallEnvironment env) const {
  return with_environment("Calculate", env, [&] {
    CallOutcome outcome;
    try {
      as<CalculateFunction>(exports_->calculate)(input, output, instance);
    } catch (const StoreWriteError& e) {
      outcome.kind = CallOutcome::Kind::write_failed;
      outcome.message = e.what();
      outcome.path = e.path();
    } catch (const FloatingPointTrap& e) {
      outcome.kind = CallOutcome::Kind::fp_trap;
      outcome.condition = condition_of(e.condition());
    } catch (const std::exception& e) {
      outcome.kind = CallOutcome::Kind::other;
      outcome.message = e.what();
    }
    return outcome;
  });
}

void PluginHost::calculate_unchecked(const void* input, void* output, void* instance) const {
  as<CalculateFunction>(exports_->calculate)(input, output, instance);
}

std::uint8_t PluginHost::num_inputs(CallEnvironment env) const {
  return with_environment("NumInputs", env, [&] { return as<CountFunction>(exports_->num_inputs)(); });
}

std::uint8_t PluginHost::num_outputs(CallEnvironment env) const {
  return with_environment("NumOutputs", env,
                          [&] { return as<CountFunction>(exports_->num_outputs)(); });
}

void PluginHost::input_name(std::uint8_t index, unsigned char* name, CallEnvironment env) const {
  with_environment("InputName", env, [&] {
    as<NameFunction>(exports_->input_name)(index, name);
    return 0;
  });
}

void PluginHost::output_name(std::uint8_t index, unsigned char* name, CallEnvironment env) const {
  with_environment("OutputName", env, [&] {
    as<NameFunction>(exports_->output_name)(index, name);
    return 0;
  });
}

void PluginHost::sim_start(CallEnvironment env) const {
  with_environment("SimStart", env, [&] {
    as<HookFunction>(exports_->sim_start)();
    return 0;
  });
}

void PluginHost::sim_stop(CallEnvironment env) const {
  with_environment("SimStop", env, [&] {
    as<HookFunction>(exports_->sim_stop)();
    return 0;
  });
}

}  // namespace keepvault::test
