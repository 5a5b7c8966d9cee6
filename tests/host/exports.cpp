/*
 * Resolves the plug-in's exports by name through a caller-supplied lookup, so that each way of
 * loading the library shares one list of names and one error.
 */
#include "tests/host/exports.h"

#include <stdexcept>

namespace keepvault::test {

PluginHost::Exports find_exports(const std::function<const void*(const char* name)>& lookup,
                                 const std::string& library_path) {
  using Exports = PluginHost::Exports;
  struct Entry {
    const char* name;
    const void* Exports::*slot;
  };
  // A new export needs a row here as well as its field: without the row the field stays null and
  // nothing throws.
  static constexpr Entry entries[] = {
      {"Calculate", &Exports::calculate},     {"NumInputs", &Exports::num_inputs},
      {"NumOutputs", &Exports::num_outputs},  {"InputName", &Exports::input_name},
      {"OutputName", &Exports::output_name},  {"SimStart", &Exports::sim_start},
      {"SimStop", &Exports::sim_stop},
  };
  Exports exports;
  for (const Entry& e : entries) {
    exports.*e.slot = lookup(e.name);
    if (exports.*e.slot == nullptr) {
      throw std::runtime_error(library_path + ": no export " + e.name);
    }
  }
  return exports;
}

}  // namespace keepvault::test
