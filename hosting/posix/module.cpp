// The POSIX loader: dlopen, dlsym, dlclose.

#include <dlfcn.h>

#include <stdexcept>

#include "hosting/module.h"

namespace keepvault::hosting {

void* open_module(const std::string& path) {
  // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load and
  // not a later call; RTLD_LOCAL keeps its symbols from libraries loaded afterwards.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) throw std::runtime_error("cannot load the plug-in: " + std::string(dlerror()));
  return module;
}

void* module_symbol(void* module, const char* name) { return dlsym(module, name); }

void close_module(void* module) { dlclose(module); }

}  // namespace keepvault::hosting
