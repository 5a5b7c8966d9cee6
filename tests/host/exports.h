#pragma once
// The seven exports a host looks up by name, however it loads the library.

#include <functional>
#include <string>
#include <string_view>

#include "tests/host/plugin_host.h"

namespace keepvault::test {

struct PluginHost::Exports {
  const void* calculate = nullptr;
  const void* num_inputs = nullptr;
  const void* num_outputs = nullptr;
  const void* input_name = nullptr;
  const void* output_name = nullptr;
  const void* sim_start = nullptr;
  const void* sim_stop = nullptr;
};

// Each export through `lookup` (nullptr when missing); throws
// std::runtime_error naming the first export of `library_path` not found.
PluginHost::Exports find_exports(const std::function<const void*(const char* name)>& lookup,
                                 const std::string& library_path);

}  // namespace keepvault::test
