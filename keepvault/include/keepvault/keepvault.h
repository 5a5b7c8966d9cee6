/* Keepvault: a bank of sixteen values that outlives the simulation run.
 * docs/hosts.md is the host's guide.
 *
 * The seven exports a host calls, and on POSIX two C entries more. On 32-bit
 * Windows they take their arguments in EAX, EDX and ECX (nothing on the
 * stack) and return 8-bit results in AL; on POSIX hosts they use the
 * platform's C calling convention. Only fixed-width types cross. Vectors are
 * packed arrays of 10-byte x87 extended values, element i at byte offset
 * 10 * i. */
#ifndef KEEPVAULT_KEEPVAULT_H
#define KEEPVAULT_KEEPVAULT_H

#include <stdint.h>

/* KEEPVAULT_VERSION ("0.1.0"), KEEPVAULT_VERSION_MAJOR, _MINOR and _PATCH:
 * the version of this header, beside it. */
#include "version.h"

#if defined(_WIN32) && defined(_MSC_VER) && defined(_M_IX86)
/* MSVC has no regparm: see the exports' addresses below. */
#elif defined(_WIN32) && defined(__i386__)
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

/* The pins, and the vectors' layout. Each element is KEEPVAULT_VALUE_BYTES
 * bytes, packed: element i at byte KEEPVAULT_VALUE_BYTES * i. */
#define KEEPVAULT_VALUE_BYTES 10   /* an x87 extended value, little-endian */
#define KEEPVAULT_INPUT_PINS 18    /* W0..W15, /WR, /RD */
#define KEEPVAULT_OUTPUT_PINS 16   /* R0..R15 */
#define KEEPVAULT_DATA_PINS 16     /* W0..W15 in, R0..R15 out, at 0..15 */
#define KEEPVAULT_WRITE_STROBE 16  /* /WR */
#define KEEPVAULT_READ_STROBE 17   /* /RD */
#define KEEPVAULT_PIN_NAME_BYTES 5 /* room for any pin's name ("W255") */
/* input: one element per input pin; output: one per output pin. */
#define KEEPVAULT_INPUT_ELEMENTS KEEPVAULT_INPUT_PINS
#define KEEPVAULT_OUTPUT_ELEMENTS KEEPVAULT_OUTPUT_PINS
/* instance: the host's, kept from step to step and started with zeros; the
 * library writes the two previous levels and nothing else of it. */
#define KEEPVAULT_INSTANCE_ELEMENTS 101
#define KEEPVAULT_PREVIOUS_WRITE_LEVEL 50 /* /WR at the last step that did not fail */
#define KEEPVAULT_PREVIOUS_READ_LEVEL 51  /* /RD at the same step */
#define KEEPVAULT_BANK_NUMBER 100         /* which bank file, rounded as the x87 rounds */

/* The floating-point conditions a conversion may trap on, as their bits in
 * the x87 status and control words (a set bit in the control word masks the
 * condition). */
#define KEEPVAULT_FP_INVALID 0x01u
#define KEEPVAULT_FP_DENORMAL 0x02u
#define KEEPVAULT_FP_OVERFLOW 0x08u
#define KEEPVAULT_FP_UNDERFLOW 0x10u
#define KEEPVAULT_FP_INEXACT 0x20u

#ifdef __cplusplus
extern "C" {
#endif

#if !defined(_MSC_VER)
/* Each export is declared with the type of its address (KeepvaultXFunction),
 * for the addresses that GetProcAddress or dlsym give. */

/* The host, once per simulation step and component instance: input (at least
 * 18 elements: W0..W15, /WR, /RD), output (at least 16: R0..R15), instance (at
 * least 101; 50 and 51 hold the strobes of the previous step, 100 the bank
 * number). A falling /RD loads the bank onto the outputs, then a falling /WR
 * saves the inputs into it. */
KEEPVAULT_EXPORT void KEEPVAULT_CALL Calculate(const void* input, void* output, void* instance);
typedef void(KEEPVAULT_CALL* KeepvaultCalculateFunction)(const void* input, void* output, void* instance);

/* The host, whenever it likes: the pin counts, 18 and 16. */
KEEPVAULT_EXPORT uint8_t KEEPVAULT_CALL NumInputs(void);
typedef uint8_t(KEEPVAULT_CALL* KeepvaultNumInputsFunction)(void);
KEEPVAULT_EXPORT uint8_t KEEPVAULT_CALL NumOutputs(void);
typedef uint8_t(KEEPVAULT_CALL* KeepvaultNumOutputsFunction)(void);

/* The host, whenever it likes: the name of pin `index` as a length byte and
 * the characters, nothing after: "W0".."W15", "/WR", "/RD"; "R0".."R15".
 * Indexes beyond the table are named like data pins ("W18".."W255",
 * "R16".."R255"), so `name` needs room for 5 bytes. */
KEEPVAULT_EXPORT void KEEPVAULT_CALL InputName(uint8_t index, unsigned char* name);
typedef void(KEEPVAULT_CALL* KeepvaultInputNameFunction)(uint8_t index, unsigned char* name);
KEEPVAULT_EXPORT void KEEPVAULT_CALL OutputName(uint8_t index, unsigned char* name);
typedef void(KEEPVAULT_CALL* KeepvaultOutputNameFunction)(uint8_t index, unsigned char* name);

/* The host, when a run starts and stops: both do nothing. */
KEEPVAULT_EXPORT void KEEPVAULT_CALL SimStart(void);
typedef void(KEEPVAULT_CALL* KeepvaultSimStartFunction)(void);
KEEPVAULT_EXPORT void KEEPVAULT_CALL SimStop(void);
typedef void(KEEPVAULT_CALL* KeepvaultSimStopFunction)(void);
#else
/* MSVC cannot call a function with its arguments in EAX, EDX and ECX. The
 * address of each export, from GetProcAddress, is held as a KeepvaultEntry,
 * which no C call can take by mistake (its result's type is never complete),
 * and is called through a thunk that loads the registers: docs/hosts.md
 * gives one, examples/msvc/keepvault_msvc.h. The exports' arguments and
 * results are those above, for GCC and clang. */
typedef struct KeepvaultRegisterCall KeepvaultRegisterCall;
typedef KeepvaultRegisterCall (*KeepvaultEntry)(void);
typedef KeepvaultEntry KeepvaultCalculateFunction;
typedef KeepvaultEntry KeepvaultNumInputsFunction;
typedef KeepvaultEntry KeepvaultNumOutputsFunction;
typedef KeepvaultEntry KeepvaultInputNameFunction;
typedef KeepvaultEntry KeepvaultOutputNameFunction;
typedef KeepvaultEntry KeepvaultSimStartFunction;
typedef KeepvaultEntry KeepvaultSimStopFunction;
#endif

#if !defined(_WIN32)
/* POSIX: Calculate for hosts that cannot catch a C++ exception (C, Python's
 * ctypes): the same step with the same retries, which throws nothing and
 * returns one of these. */
#define KEEPVAULT_STEP_DONE 0          /* the step did all it had to */
#define KEEPVAULT_STEP_WRITE_FAILED 1  /* the bank file cannot be written */
#define KEEPVAULT_STEP_FP_TRAP 2       /* a conversion met a trapped condition */
#define KEEPVAULT_STEP_OUT_OF_MEMORY 3 /* failed, and no memory was left to say how */

/* Room for every message: the longest path of an executable on Linux (4095
 * bytes) with "Data/Keepvault<bank>.ini" and the words around it. */
#define KEEPVAULT_MESSAGE_CAPACITY 4224

/* What a failed step reports, in a record the caller owns. */
typedef struct KeepvaultFailure {
  /* KEEPVAULT_STEP_FP_TRAP: the condition that trapped (KEEPVAULT_FP_*);
   * otherwise 0. */
  uint32_t condition;
  /* The message: "nach <path> kann nicht geschrieben werden" with the bank
   * file's full path, or the condition's name ("floating-point overflow").
   * message_length bytes, then a NUL; a longer message would be cut at
   * KEEPVAULT_MESSAGE_CAPACITY - 1 bytes, message_length still its whole. */
  uint32_t message_length;
  /* KEEPVAULT_STEP_WRITE_FAILED: the path's place in the message; otherwise
   * both 0. */
  uint32_t path_offset;
  uint32_t path_length;
  char message[KEEPVAULT_MESSAGE_CAPACITY];
} KeepvaultFailure;

/* Calculate, with its failure returned: KEEPVAULT_STEP_DONE, or the failure,
 * described in *failure unless failure is NULL (untouched when the step is
 * done or out of memory). A failed step has done what a failed Calculate
 * has, and the next step retries it as it would. */
KEEPVAULT_EXPORT int32_t KeepvaultCalculateStatus(const void* input, void* output, void* instance,
                                                  KeepvaultFailure* failure);
typedef int32_t (*KeepvaultCalculateStatusFunction)(const void* input, void* output, void* instance,
                                                    KeepvaultFailure* failure);

/* POSIX: the version of the library that the host loaded, as the header it
 * was built with wrote it (KEEPVAULT_VERSION, "0.1.0"). A host built against
 * one header may compare it with that header's. */
KEEPVAULT_EXPORT const char* KeepvaultVersion(void);
typedef const char* (*KeepvaultVersionFunction)(void);
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif

#if defined(__cplusplus) && !defined(_WIN32)
#include <cstdint>
#include <stdexcept>
#include <string>

namespace keepvault {

/* POSIX: thrown out of Calculate when a bank file cannot be written;
 * what() is "nach <path> kann nicht geschrieben werden". */
class StoreWriteError : public std::runtime_error {
 public:
  StoreWriteError(const std::string& message, std::string path) : std::runtime_error(message), path_(std::move(path)) {}
  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
};

/* POSIX: thrown out of Calculate when a conversion raises a floating-point
 * condition whose exception the calling thread has unmasked. */
class FloatingPointTrap : public std::runtime_error {
 public:
  enum class Condition : std::uint32_t {
    invalid = KEEPVAULT_FP_INVALID,
    denormal = KEEPVAULT_FP_DENORMAL,
    overflow = KEEPVAULT_FP_OVERFLOW,
    underflow = KEEPVAULT_FP_UNDERFLOW,
    inexact = KEEPVAULT_FP_INEXACT,
  };
  explicit FloatingPointTrap(Condition c) : std::runtime_error(name(c)), condition_(c) {}
  Condition condition() const noexcept { return condition_; }

 private:
  static const char* name(Condition c) {
    switch (c) {
      case Condition::invalid:
        return "floating-point invalid operation";
      case Condition::denormal:
        return "floating-point denormal operand";
      case Condition::overflow:
        return "floating-point overflow";
      case Condition::underflow:
        return "floating-point underflow";
      case Condition::inexact:
        return "floating-point inexact result";
    }
    return "floating-point condition";
  }
  Condition condition_;
};

}  // namespace keepvault
#endif

#endif /* KEEPVAULT_KEEPVAULT_H */
