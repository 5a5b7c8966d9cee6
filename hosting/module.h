#pragma once
// What differs between the platforms' loaders: opening a library, finding a
// name in it, closing it.

#include <string>

namespace keepvault::hosting {

// Throws std::runtime_error "cannot load the plug-in ..." with the reason.
void* open_module(const std::string& path);
// The address of `name`, or null when the library has no such export.
void* module_symbol(void* module, const char* name);
void close_module(void* module);

}  // namespace keepvault::hosting
