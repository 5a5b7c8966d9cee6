// The POSIX test host: calls through the exports' function pointers with the
// C convention, under the x87 control word asked for.

#include "tests/host/plugin_host.h"

#include <stdexcept>
#include <string_view>

#include "hosting/posix/native_call.h"
#include "tests/host/x87_state.h"

namespace keepvault::test {

namespace {

void check_supported(const CallEnvironment& env) {
  if (env.byte_argument_garbage != 0 || env.stack_misalignment != 0 || env.x87_depth != 0) {
    throw std::invalid_argument("argument garbage, stack misalignment and x87 stack values are Win32 only");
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
  const hosting::X87ControlWordScope control_word(env.x87_control_word);
  const X87State before = current_x87_state();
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

}  // namespace

CallOutcome PluginHost::calculate(const void* input, void* output, void* instance, CallEnvironment env) const {
  return with_environment("Calculate", env,
                          [&] { return hosting::calculate_catching(library_.exports(), input, output, instance); });
}

std::uint8_t PluginHost::num_inputs(CallEnvironment env) const {
  return with_environment("NumInputs", env, [&] { return library_.exports().num_inputs(); });
}

std::uint8_t PluginHost::num_outputs(CallEnvironment env) const {
  return with_environment("NumOutputs", env, [&] { return library_.exports().num_outputs(); });
}

void PluginHost::input_name(std::uint8_t index, unsigned char* name, CallEnvironment env) const {
  with_environment("InputName", env, [&] {
    library_.exports().input_name(index, name);
    return 0;
  });
}

void PluginHost::output_name(std::uint8_t index, unsigned char* name, CallEnvironment env) const {
  with_environment("OutputName", env, [&] {
    library_.exports().output_name(index, name);
    return 0;
  });
}

void PluginHost::sim_start(CallEnvironment env) const {
  with_environment("SimStart", env, [&] {
    library_.exports().sim_start();
    return 0;
  });
}

void PluginHost::sim_stop(CallEnvironment env) const {
  with_environment("SimStop", env, [&] {
    library_.exports().sim_stop();
    return 0;
  });
}

}  // namespace keepvault::test
