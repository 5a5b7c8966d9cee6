/*
 * Makes one guarded call at a time through the global frame and turns a structured exception
 * raised inside it into a value. prepare_thunk_call comes first, since it resets the whole frame;
 * run_thunk_call then enters the thunk. If the callee raises, keepvault_seh_handler copies the
 * record into captured_exception, unwinds to the thunk's frame and resumes there, and
 * run_thunk_call hands that copy out for outcome_of to classify. Frame and copy are shared by all
 * calls, so calls must not nest or overlap.
 */
#include "hosting/win32/thunk.h"

#include <windows.h>

#include "keepvault/keepvault.h"

keepvault::hosting::ThunkFrame keepvault_thunk_frame;

namespace keepvault::hosting {

namespace {

// The last exception the handler caught; cleared before each call.
CapturedException captured_exception;

// The message and the path inside it, as the four parameters give them.
void copy_write_failure(const EXCEPTION_RECORD& record, CapturedException& into) {
  // Keeps the first fault only: a wrong parameter count is not replaced by a later complaint about
  // the message or path.
  const auto fault = [&](std::string what) {
    if (into.fault.empty()) into.fault = std::move(what);
  };
  if (record.NumberParameters != 4) {
    fault("write failure with " + std::to_string(record.NumberParameters) + " parameters instead of 4");
  }
  // A wrong count still yields what is there: 2 or 3 parameters give the message without a path, 0
  // or 1 give neither.
  if (record.NumberParameters < 2) return;
  const auto* message = reinterpret_cast<const char*>(record.ExceptionInformation[0]);
  const std::size_t message_length = record.ExceptionInformation[1];
  if (message == nullptr) {
    fault("write failure without a message");
    return;
  }
  into.message.assign(message, message_length);
  // The length excludes the terminator, so this reads the byte just after the counted text.
  if (message[message_length] != '\0') fault("write failure message not NUL terminated");
  if (record.NumberParameters < 4) return;
  const auto* path = reinterpret_cast<const char*>(record.ExceptionInformation[2]);
  const std::size_t path_length = record.ExceptionInformation[3];
  // The path may end exactly where the message ends. An 8-character path after "nach " spans
  // offsets 5 to 13 of a 43-character message.
  if (path < message || path + path_length > message + message_length) {
    fault("write failure path not inside its message");
    return;
  }
  into.path.assign(path, path_length);
}

// Returns 0 for a code that is no floating-point trap; outcome_of relies on that to tell the two
// apart.
ext80::FpConditions condition_of(std::uint32_t code) {
  switch (code) {
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_STACK_CHECK:
      return ext80::fp_invalid;
    case EXCEPTION_FLT_DENORMAL_OPERAND:
      return ext80::fp_denormal;
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
      return ext80::fp_divide_by_zero;
    case EXCEPTION_FLT_OVERFLOW:
      return ext80::fp_overflow;
    case EXCEPTION_FLT_UNDERFLOW:
      return ext80::fp_underflow;
    case EXCEPTION_FLT_INEXACT_RESULT:
      return ext80::fp_inexact;
    default:
      return 0;
  }
}

const char* code_name(std::uint32_t code) {
  switch (code) {
    case EXCEPTION_FLT_INVALID_OPERATION:
      return "floating-point invalid operation";
    case EXCEPTION_FLT_DENORMAL_OPERAND:
      return "floating-point denormal operand";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
      return "floating-point divide by zero";
    case EXCEPTION_FLT_OVERFLOW:
      return "floating-point overflow";
    case EXCEPTION_FLT_UNDERFLOW:
      return "floating-point underflow";
    case EXCEPTION_FLT_INEXACT_RESULT:
      return "floating-point inexact result";
    case EXCEPTION_ACCESS_VIOLATION:
      return "access violation";
    default:
      return "structured exception";
  }
}

}  // namespace

ThunkFrame& prepare_thunk_call(const void* function, ThunkArguments arguments, std::uint16_t control_word) {
  ThunkFrame& frame = keepvault_thunk_frame;
  frame = ThunkFrame{};
  frame.function = function;
  frame.eax = arguments.eax;
  frame.edx = arguments.edx;
  frame.ecx = arguments.ecx;
  frame.control_word = control_word;
  return frame;
}

std::optional<CapturedException> run_thunk_call() {
  // Needed because the handler writes message and path only for a write failure, and fault only
  // while it is empty: leftovers would pass for this call's.
  captured_exception = CapturedException{};
  keepvault_thunk_call();
  if (keepvault_thunk_frame.raised == 0) return std::nullopt;
  return std::move(captured_exception);
}

CallOutcome outcome_of(const CapturedException& raised) {
  CallOutcome outcome;
  outcome.code = raised.code;
  outcome.condition = condition_of(raised.code);
  // Tested first, because this code has condition 0 and would otherwise end as Kind::other.
  if (raised.code == KEEPVAULT_EXCEPTION_WRITE_FAILED) {
    outcome.kind = CallOutcome::Kind::write_failed;
    outcome.message = raised.message;
    outcome.path = raised.path;
    return outcome;
  }
  outcome.kind = outcome.condition != 0 ? CallOutcome::Kind::fp_trap : CallOutcome::Kind::other;
  outcome.message = code_name(raised.code);
  return outcome;
}

}  // namespace keepvault::hosting

extern "C" EXCEPTION_DISPOSITION __cdecl keepvault_seh_handler(EXCEPTION_RECORD* record, void* establisher_frame,
                                                               CONTEXT*, void*) {
  using keepvault::hosting::captured_exception;
  // RtlUnwind calls handlers again with these flags set; such a call must not capture or unwind a
  // second time.
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
    return ExceptionContinueSearch;
  }
  captured_exception.code = record->ExceptionCode;
  if (record->ExceptionCode == KEEPVAULT_EXCEPTION_WRITE_FAILED) {
    keepvault::hosting::copy_write_failure(*record, captured_exception);
  }
  captured_exception.continuable = (record->ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0;
  // Everything is copied before this: the texts may live in the raising function's stack frame,
  // which is given up here.
  RtlUnwind(establisher_frame, nullptr, record, nullptr);
  keepvault_thunk_resume();
}
