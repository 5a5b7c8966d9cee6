// The Win32 loader: LoadLibraryA, GetProcAddress, FreeLibrary.

#include <windows.h>

#include <stdexcept>

#include "hosting/module.h"

namespace keepvault::hosting {

void* open_module(const std::string& path) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    throw std::runtime_error("cannot load the plug-in " + path + " (error " + std::to_string(GetLastError()) + ")");
  }
  return module;
}

void* module_symbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void close_module(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace keepvault::hosting
