#pragma once
// A plug-in loaded as a host loads it: by path (LoadLibrary on Win32, dlopen
// natively), its seven exports found by name and typed with the convention
// keepvault.h gives them, so that a direct call is made as the plug-in
// expects. The test host and kvhost both load through it.

#include <string>

#include "keepvault/keepvault.h"

namespace keepvault::hosting {

struct PluginExports {
  decltype(&::Calculate) calculate = nullptr;
  decltype(&::NumInputs) num_inputs = nullptr;
  decltype(&::NumOutputs) num_outputs = nullptr;
  decltype(&::InputName) input_name = nullptr;
  decltype(&::OutputName) output_name = nullptr;
  decltype(&::SimStart) sim_start = nullptr;
  decltype(&::SimStop) sim_stop = nullptr;
};

class PluginLibrary {
 public:
  // Throws std::runtime_error: "cannot load the plug-in ..." with the system's
  // reason, or "the plug-in has no export NAME" for the first one missing.
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const PluginExports& exports() const { return exports_; }

 private:
  void* module_;
  PluginExports exports_;
};

}  // namespace keepvault::hosting
