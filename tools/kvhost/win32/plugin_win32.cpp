// The Win32 host: LoadLibrary and GetProcAddress. A failed step leaves
// Calculate as a structured exception; a vectored handler copies what it
// carries and resumes in the guarded call, past the plug-in's frames, as a
// host's own exception frame would.

#include <windows.h>

#include <cstdio>
#include <stdexcept>

#include "../exports.h"
#include "../x87_control.h"

namespace {

struct Guard {
  DWORD stack;
  DWORD seh_head;
  DWORD resume;
};

extern "C" int kvhost_guarded_call(const void* fn, const void* a, void* b, void* c, Guard* guard);

// The guarded call in progress, and what its exception carried. The host
// makes one call at a time, from one thread.
Guard* active_guard = nullptr;
keepvault::tools::CallFailure caught;

std::string hex_code(DWORD code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

const char* condition_name(DWORD code) {
  switch (code) {
    case EXCEPTION_FLT_INVALID_OPERATION: return "floating-point invalid operation";
    case EXCEPTION_FLT_DENORMAL_OPERAND: return "floating-point denormal operand";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "floating-point divide by zero";
    case EXCEPTION_FLT_OVERFLOW: return "floating-point overflow";
    case EXCEPTION_FLT_UNDERFLOW: return "floating-point underflow";
    case EXCEPTION_FLT_INEXACT_RESULT: return "floating-point inexact result";
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    default: return "structured exception";
  }
}

keepvault::tools::CallFailure describe(const EXCEPTION_RECORD& record) {
  const DWORD code = record.ExceptionCode;
  std::string text = "exception " + hex_code(code) + ": ";
  if (code == KEEPVAULT_EXCEPTION_WRITE_FAILED && record.NumberParameters >= 2) {
    text.append(reinterpret_cast<const char*>(record.ExceptionInformation[0]),
                record.ExceptionInformation[1]);
  } else {
    text += condition_name(code);
  }
  return {true, code, text};
}

// A vectored handler sees every exception first; informational and warning
// codes (such as a debug print's) are not failures and pass on.
LONG CALLBACK catch_in_guarded_call(EXCEPTION_POINTERS* info) {
  constexpr DWORD severity_error = 3;
  if (active_guard == nullptr || (info->ExceptionRecord->ExceptionCode >> 30) != severity_error) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  caught = describe(*info->ExceptionRecord);
  info->ContextRecord->Esp = active_guard->stack;
  info->ContextRecord->Eip = active_guard->resume;
  active_guard = nullptr;
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

namespace keepvault::tools {

Plugin::Plugin(const std::string& path) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    throw std::runtime_error("cannot load the plug-in " + path + " (error " +
                             std::to_string(GetLastError()) + ")");
  }
  module_ = module;
  try {
    exports_ = new Exports(find_exports([module](const char* name) {
      return reinterpret_cast<void*>(GetProcAddress(module, name));
    }));
  } catch (...) {
    FreeLibrary(module);
    throw;
  }
  static PVOID handler = AddVectoredExceptionHandler(1, catch_in_guarded_call);
  (void)handler;
}

Plugin::~Plugin() {
  delete exports_;
  FreeLibrary(static_cast<HMODULE>(module_));
}

CallFailure Plugin::calculate(const void* input, void* output, void* instance,
                              std::uint16_t control_word) const {
  const std::uint16_t saved = read_x87_control_word();
  Guard guard{};
  caught = {};
  active_guard = &guard;
  load_x87_control_word(control_word);
  const int raised = kvhost_guarded_call(reinterpret_cast<const void*>(exports_->calculate),
                                         input, output, instance, &guard);
  load_x87_control_word(saved);
  active_guard = nullptr;
  return raised != 0 ? caught : CallFailure{};
}

}  // namespace keepvault::tools
