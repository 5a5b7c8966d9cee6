#pragma once
// The exception handler the thunk registers around each call: it copies what
// the raised exception carries while its texts still live, unwinds the frames
// above the thunk's and resumes the thunk after the call.

#include <cstdint>
#include <string>

namespace keepvault::test {

struct CapturedException {
  std::uint32_t code = 0;
  bool continuable = false;
  std::string message;  // KEEPVAULT_EXCEPTION_WRITE_FAILED: parameters 0 and 1
  std::string path;     // KEEPVAULT_EXCEPTION_WRITE_FAILED: parameters 2 and 3
  std::string fault;    // what the exception record got wrong; empty when nothing
};

// The last exception the handler caught; cleared by the thunk's C++ side
// before each call.
extern CapturedException captured_exception;

}  // namespace keepvault::test
