/* Keepvault: a bank of sixteen values that outlives the simulation run.
 *
 * The seven exports a host calls. On 32-bit Windows they take their arguments
 * in EAX, EDX and ECX (nothing on the stack) and return 8-bit results in AL;
 * on POSIX hosts they use the platform's C calling convention. Only
 * fixed-width types cross. Vectors are packed arrays of 10-byte x87 extended
 * values, element i at byte offset 10 * i. */
#ifndef KEEPVAULT_KEEPVAULT_H
#define KEEPVAULT_KEEPVAULT_H

#include <stdint.h>

#if defined(_WIN32) && defined(__i386__)
#define KEEPVAULT_CALL __attribute__((regparm(3)))
#define KEEPVAULT_EXPORT /* names and ordinals come from Keepvault.def */
#elif defined(_WIN32)
#error "the Win32 plug-in is 32-bit only"
#else
#define KEEPVAULT_CALL
#define KEEPVAULT_EXPORT __attribute__((visibility("default")))
#endif

/* Win32: the code of the structured exception raised when a bank file
 * cannot be written. ExceptionInformation[0] points to the message, NUL
 * terminated ("nach <path> kann nicht geschrieben werden"), [1] is its length,
 * [2] points to the bank file's full path inside the message and [3] is the
 * path's length. The texts live until the handler returns: copy them in a
 * filter or vectored handler. A trapped floating-point condition is raised with
 * the code the processor's trap gives (EXCEPTION_FLT_INVALID_OPERATION,
 * _DENORMAL_OPERAND, _OVERFLOW, _UNDERFLOW, _INEXACT_RESULT), without
 * parameters. Both are non-continuable. */
#define KEEPVAULT_EXCEPTION_WRITE_FAILED 0xE04B5657u

#ifdef __cplusplus
extern "C" {
#endif

/* The host, once per simulation step and component instance: input (at least
 * 18 elements: W0..W15, /WR, /RD), output (at least 16: R0..R15), instance (at
 * least 101; 50 and 51 hold the strobes of the previous step, 100 the bank
 * number). A falling /RD loads the bank onto the outputs, then a falling /WR
 * saves the inputs into it. */
KEEPVAULT_EXPORT void KEEPVAULT_CALL Calculate(const void* input, void* output, void* instance);

/* The host, whenever it likes: the pin counts, 18 and 16. */
KEEPVAULT_EXPORT uint8_t KEEPVAULT_CALL NumInputs(void);
KEEPVAULT_EXPORT uint8_t KEEPVAULT_CALL NumOutputs(void);

/* The host, whenever it likes: the name of pin `index` as a length byte and
 * the characters ("W0".."W15", "/WR", "/RD"; "R0".."R15"), nothing after. */
KEEPVAULT_EXPORT void KEEPVAULT_CALL InputName(uint8_t index, unsigned char* name);
KEEPVAULT_EXPORT void KEEPVAULT_CALL OutputName(uint8_t index, unsigned char* name);

/* The host, when a run starts and stops: both do nothing. */
KEEPVAULT_EXPORT void KEEPVAULT_CALL SimStart(void);
KEEPVAULT_EXPORT void KEEPVAULT_CALL SimStop(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#if defined(__cplusplus) && !defined(_WIN32)
#include <stdexcept>
#include <string>

namespace keepvault {

/* POSIX: thrown out of Calculate when a bank file cannot be written;
 * what() is "nach <path> kann nicht geschrieben werden". */
class StoreWriteError : public std::runtime_error {
 public:
  StoreWriteError(const std::string& message, std::string path)
      : std::runtime_error(message), path_(std::move(path)) {}
  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
};

/* POSIX: thrown out of Calculate when a conversion raises a floating-point
 * condition whose exception the calling thread has unmasked. */
class FloatingPointTrap : public std::runtime_error {
 public:
  enum class Condition { invalid, denormal, overflow, underflow, inexact };
  explicit FloatingPointTrap(Condition c) : std::runtime_error(name(c)), condition_(c) {}
  Condition condition() const noexcept { return condition_; }

 private:
  static const char* name(Condition c) {
    switch (c) {
      case Condition::invalid: return "floating-point invalid operation";
      case Condition::denormal: return "floating-point denormal operand";
      case Condition::overflow: return "floating-point overflow";
      case Condition::underflow: return "floating-point underflow";
      case Condition::inexact: return "floating-point inexact result";
    }
    return "floating-point condition";
  }
  Condition condition_;
};

}  // namespace keepvault
#endif

#endif /* KEEPVAULT_KEEPVAULT_H */
