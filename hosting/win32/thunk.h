#pragma once
// The C++ side of the call thunk (thunk.S): a call prepared in the thunk's
// frame, made, and the structured exception that ended it, as the exception
// handler the thunk registers around the call copied it.

#include <cstdint>
#include <optional>
#include <string>

#include "hosting/guarded_calculate.h"
#include "hosting/win32/thunk_frame.h"

namespace keepvault::hosting {

// What a raised exception carried, copied while its texts still lived.
struct CapturedException {
  std::uint32_t code = 0;
  bool continuable = false;
  std::string message;  // KEEPVAULT_EXCEPTION_WRITE_FAILED: parameters 0 and 1
  std::string path;     // KEEPVAULT_EXCEPTION_WRITE_FAILED: parameters 2 and 3
  std::string fault;    // the first thing the exception record got wrong; empty when nothing
};

// What an export finds in EAX, EDX and ECX.
struct ThunkArguments {
  std::uint32_t eax = 0;
  std::uint32_t edx = 0;
  std::uint32_t ecx = 0;
};

// A pointer as a 32-bit register holds it.
inline std::uint32_t thunk_argument(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// An export's address, as the frame holds it.
template <class Function>
const void* thunk_target(Function function) {
  return reinterpret_cast<const void*>(function);
}

// Clears the frame for a call of `function` with `arguments` under
// `control_word`: the callee-saved registers 0, ESP 16-byte aligned at the
// call, the x87 stack empty. Returns it, for a caller that asks for more.
ThunkFrame& prepare_thunk_call(const void* function, ThunkArguments arguments, std::uint16_t control_word);

// Makes the call the frame describes and fills in what came back. Returns the
// exception that ended the call, or nothing when the export returned.
std::optional<CapturedException> run_thunk_call();

// A raised exception as the outcome of a call: the write failure with its
// message and path, a trapped floating-point condition, or another failure;
// the message names what failed when the plug-in gave none.
CallOutcome outcome_of(const CapturedException& raised);

}  // namespace keepvault::hosting
