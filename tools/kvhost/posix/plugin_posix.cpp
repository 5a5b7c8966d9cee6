// The POSIX host: dlopen and dlsym; a failed step leaves Calculate as one of
// the library's C++ exceptions.

#include <dlfcn.h>

#include <stdexcept>

#include "../exports.h"
#include "../x87_control.h"

namespace keepvault::tools {

Plugin::Plugin(const std::string& path) {
  // RTLD_NOW binds the library's functions here, so an unresolved one fails the load instead of a
  // later step.
  module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) throw std::runtime_error("cannot load the plug-in: " + std::string(dlerror()));
  try {
    exports_ = new Exports(find_exports([this](const char* name) { return dlsym(module_, name); }));
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the handle is closed
    // here.
    dlclose(module_);
    throw;
  }
}

Plugin::~Plugin() {
  // The exports hold addresses inside the library, so they go before it is closed.
  delete exports_;
  dlclose(module_);
}

CallFailure Plugin::calculate(const void* input, void* output, void* instance,
                              std::uint16_t control_word) const {
  const std::uint16_t saved = read_x87_control_word();
  load_x87_control_word(control_word);
  CallFailure failure;
  try {
    exports_->calculate(input, output, instance);
  } catch (const StoreWriteError& e) {
    failure = {true, 0, std::string("StoreWriteError: ") + e.what()};
  } catch (const FloatingPointTrap& e) {
    failure = {true, 0, std::string("FloatingPointTrap: ") + e.what()};
  } catch (const std::exception& e) {
    failure = {true, 0, std::string("exception: ") + e.what()};
  }
  // A step that returned and one that ended in a handler above meet here, where the caller's
  // control word comes back.
  load_x87_control_word(saved);
  return failure;
}

}  // namespace keepvault::tools
