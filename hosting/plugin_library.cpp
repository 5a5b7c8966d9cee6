/*
 * Opens a plug-in and fills its export table in one step, so a constructed PluginLibrary has no
 * null entry. If opening fails, the file's first bytes decide whether the error also says that the
 * library is for the other platform. The function pointers hold only until the destructor closes
 * the module.
 */
#include "hosting/plugin_library.h"

#include <fstream>
#include <stdexcept>
#include <string_view>

#include "hosting/module.h"

namespace keepvault::hosting {

namespace {

PluginExports find_exports(void* module) {
  // Function is deduced from the slot, so each address is cast to exactly the pointer type that
  // its field declares.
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

// The first bytes of a library of the other platform's kind: what a host of
// this one cannot load, whatever its name.
#if defined(_WIN32)
constexpr std::string_view other_kind_magic =
    "\x7F"
    "ELF";
constexpr const char* other_kind = "an ELF library, a plug-in for POSIX hosts: the native kvhost loads it";
#else
constexpr std::string_view other_kind_magic = "MZ";
constexpr const char* other_kind = "a Windows DLL: kvhost.exe loads it, under Wine on Linux";
#endif

bool is_of_other_kind(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string start(other_kind_magic.size(), '\0');
  // A file that cannot be opened, or is shorter than the magic, fails the read and counts as not
  // of the other kind.
  return file.read(start.data(), static_cast<std::streamsize>(start.size())) && start == other_kind_magic;
}

void* open_plugin(const std::string& path) {
  try {
    return open_module(path);
  } catch (const std::runtime_error& e) {
    if (!is_of_other_kind(path)) throw;
    throw std::runtime_error(std::string(e.what()) + "; " + path + " is " + other_kind);
  }
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : module_(open_plugin(path)) {
  try {
    exports_ = find_exports(module_);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the module must be closed here.
    close_module(module_);
    throw;
  }
}

PluginLibrary::~PluginLibrary() { close_module(module_); }

}  // namespace keepvault::hosting
