#pragma once
// The seven exports' addresses, typed with the convention keepvault.h gives
// them, so that the compiler calls them as the plug-in expects.

#include <stdexcept>
#include <string>

#include "keepvault/keepvault.h"
#include "plugin.h"

namespace keepvault::tools {

struct Plugin::Exports {
  decltype(&::Calculate) calculate;
  decltype(&::NumInputs) num_inputs;
  decltype(&::NumOutputs) num_outputs;
  decltype(&::InputName) input_name;
  decltype(&::OutputName) output_name;
  decltype(&::SimStart) sim_start;
  decltype(&::SimStop) sim_stop;
};

// Finds every export through find(name), which gives its address or null;
// throws std::runtime_error naming the first one missing.
template <class Find>
Plugin::Exports find_exports(Find find) {
  auto get = [&]<class F>(F& slot, const char* name) {
    void* address = find(name);
    if (address == nullptr) throw std::runtime_error(std::string("the plug-in has no export ") + name);
    slot = reinterpret_cast<F>(address);
  };
  Plugin::Exports e{};
  get(e.calculate, "Calculate");
  get(e.num_inputs, "NumInputs");
  get(e.num_outputs, "NumOutputs");
  get(e.input_name, "InputName");
  get(e.output_name, "OutputName");
  get(e.sim_start, "SimStart");
  get(e.sim_stop, "SimStop");
  return e;
}

// The text of a PinName: its length byte, then the characters.
inline std::string pin_name_text(const unsigned char (&name)[256]) {
  return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

}  // namespace keepvault::tools
