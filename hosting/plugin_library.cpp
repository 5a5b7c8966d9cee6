#include "hosting/plugin_library.h"

#include <stdexcept>

#include "hosting/module.h"

namespace keepvault::hosting {

namespace {

PluginExports find_exports(void* module) {
  auto find = [module]<class Function>(Function& slot, const char* name) {
    void* address = module_symbol(module, name);
    if (address == nullptr) throw std::runtime_error(std::string("the plug-in has no export ") + name);
    slot = reinterpret_cast<Function>(address);
  };
  PluginExports exports;
  find(exports.calculate, "Calculate");
  find(exports.num_inputs, "NumInputs");
  find(exports.num_outputs, "NumOutputs");
  find(exports.input_name, "InputName");
  find(exports.output_name, "OutputName");
  find(exports.sim_start, "SimStart");
  find(exports.sim_stop, "SimStop");
  return exports;
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : module_(open_module(path)) {
  try {
    exports_ = find_exports(module_);
  } catch (...) {
    close_module(module_);
    throw;
  }
}

PluginLibrary::~PluginLibrary() { close_module(module_); }

}  // namespace keepvault::hosting
