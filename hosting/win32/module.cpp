// The Win32 loader: LoadLibraryA, GetProcAddress, FreeLibrary.

#include <windows.h>

#include <stdexcept>

#include "hosting/module.h"

namespace keepvault::hosting {

namespace {

// The system's text for a Windows error number, without its final line end
// and full stop; empty when the system has none.
std::string system_message(DWORD error) {
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message(text != nullptr ? text : "", length);
  LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\r' || message.back() == '\n' || message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

}  // namespace

void* open_module(const std::string& path) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    const DWORD error = GetLastError();
    const std::string text = system_message(error);
    throw std::runtime_error("cannot load the plug-in " + path + ": " + (text.empty() ? "" : text + " ") + "(error " +
                             std::to_string(error) + ")");
  }
  return module;
}

void* module_symbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void close_module(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace keepvault::hosting
