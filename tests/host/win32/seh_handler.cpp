/*
 * Catches a structured exception raised during a thunk call and turns it into plain data for the
 * host. The search pass copies the code, the flags and, for a write failure, the texts into one
 * shared record; then the stack is unwound to the thunk's frame and the thunk resumes. Malformed
 * parameters are noted as a fault in that record instead of being thrown from inside the handler.
 */
#include "tests/host/win32/seh_handler.h"

#include <windows.h>

#include <cstring>
#include <string_view>

#include "tests/host/win32/thunk_frame.h"
#include "keepvault/keepvault.h"

namespace keepvault::test {

CapturedException captured_exception;

namespace {

// The message and the path inside it, as the four parameters give them.
void copy_write_failure(const EXCEPTION_RECORD& record, CapturedException& into) {
  if (record.NumberParameters != 4) {
    into.fault = "write failure with " + std::to_string(record.NumberParameters) +
                 " parameters instead of 4";
    return;
  }
  const auto* message = reinterpret_cast<const char*>(record.ExceptionInformation[0]);
  const std::size_t message_length = record.ExceptionInformation[1];
  const auto* path = reinterpret_cast<const char*>(record.ExceptionInformation[2]);
  const std::size_t path_length = record.ExceptionInformation[3];
  if (message == nullptr) {
    into.fault = "write failure without a message";
    return;
  }
  into.message.assign(message, message_length);
  if (message[message_length] != '\0') into.fault = "write failure message not NUL terminated";
  // The path must be a slice of the message: with a 40-character message, a path at offset 5 may
  // have at most 35 characters.
  if (path < message || path + path_length > message + message_length) {
    into.fault = "write failure path not inside its message";
    return;
  }
  into.path.assign(path, path_length);
}

}  // namespace

}  // namespace keepvault::test

extern "C" EXCEPTION_DISPOSITION __cdecl keepvault_seh_handler(EXCEPTION_RECORD* record,
                                                               void* establisher_frame, CONTEXT*,
                                                               void*) {
  using keepvault::test::captured_exception;
  // Unwinding calls handlers a second time with these flags set; declining then keeps the record
  // from the first pass as it is.
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
    return ExceptionContinueSearch;
  }
  captured_exception.code = record->ExceptionCode;
  if (record->ExceptionCode == KEEPVAULT_EXCEPTION_WRITE_FAILED) {
    keepvault::test::copy_write_failure(*record, captured_exception);
  }
  captured_exception.continuable = (record->ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0;
  // The copies above must come first, since unwinding discards the frames that may hold the
  // exception's texts. Control comes back here afterwards, and the resume call leaves the handler
  // without returning a disposition.
  RtlUnwind(establisher_frame, nullptr, record, nullptr);
  keepvault_thunk_resume();
}
