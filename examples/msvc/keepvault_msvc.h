/* What a host built with MSVC for 32-bit Windows needs beside keepvault.h:
 *   - calls of the exports, whose arguments go in EAX, EDX and ECX, through
 *     one thunk (keepvault_thunk.c, naked __asm);
 *   - the vectors' 10-byte x87 values built from and read into doubles with
 *     integers alone (keepvault_values.c), as MSVC's long double is a
 *     double. These are plain C and build with any compiler. */
#ifndef KEEPVAULT_MSVC_H
#define KEEPVAULT_MSVC_H

#include <stdint.h>

#include "keepvault/keepvault.h"

#ifdef __cplusplus
extern "C" {
#endif

/* value (10 bytes) = d, exactly: every double is an x87 value. */
void keepvault_value_from_double(unsigned char* value, double d);

/* value = (-1)^negative * significand * 2^(exponent - 16383 - 63), with the
 * x87 fields as they are stored: a 15-bit biased exponent, and a 64-bit
 * significand whose top bit is the integer bit. For values that no double
 * holds, such as 2^13000. */
void keepvault_value_from_fields(unsigned char* value, int negative, uint16_t exponent, uint64_t significand);

/* The double nearest to value, ties to even, as the x87 rounds with its
 * default control word: beyond the double range an infinity, below it a
 * subnormal or zero; NaN for a NaN and for the encodings that the x87
 * refuses (an unnormal: an exponent other than 0 without the integer bit). */
double keepvault_value_to_double(const unsigned char* value);

#if defined(_MSC_VER) && defined(_M_IX86)
/* Calls entry with EAX, EDX and ECX as given, and returns EAX; the export
 * keeps EBX, ESI, EDI and EBP, as a call from C requires. A structured
 * exception that the export raises passes through it to the caller's
 * __try. */
uint32_t __cdecl keepvault_call(KeepvaultEntry entry, uint32_t eax, uint32_t edx, uint32_t ecx);

static __inline void keepvault_calculate(KeepvaultCalculateFunction calculate, const void* input, void* output,
                                         void* instance) {
  keepvault_call(calculate, (uint32_t)(uintptr_t)input, (uint32_t)(uintptr_t)output, (uint32_t)(uintptr_t)instance);
}

/* NumInputs, NumOutputs: an 8-bit result in AL, the bits above undefined. */
static __inline uint8_t keepvault_pin_count(KeepvaultEntry count) { return (uint8_t)keepvault_call(count, 0, 0, 0); }

/* InputName, OutputName: the index in AL, the bits above free. */
static __inline void keepvault_pin_name(KeepvaultEntry pin_name, uint8_t index, unsigned char* name) {
  keepvault_call(pin_name, index, (uint32_t)(uintptr_t)name, 0);
}
#endif

#ifdef __cplusplus
}
#endif

#endif /* KEEPVAULT_MSVC_H */
