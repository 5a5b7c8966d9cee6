/* A Win32 host of Keepvault.dll, in C for MSVC (32-bit, x86). It loads the
 * DLL, checks the version in its resource, shows the component's pins and
 * steps one instance of bank 7 through a save, a load and the two failures,
 * which leave Calculate as structured exceptions that __try/__except
 * catches:
 *   - the first save finds no Data directory beside this program
 *     (KEEPVAULT_EXCEPTION_WRITE_FAILED): the host creates it and steps again
 *     with /WR still low, which retries the save;
 *   - a save whose W5 lies beyond the double range, with the x87's overflow
 *     exception unmasked, traps at W5 after writing W0..W4
 *     (EXCEPTION_FLT_OVERFLOW): the host gives up on it by raising /WR again.
 * MSVC cannot make the register calls or hold a 10-byte value:
 * keepvault_msvc.h does both.
 * Build: cl /I keepvault\include msvc_host.c keepvault_thunk.c
 *        keepvault_values.c version.lib
 * Usage: msvc_host DLL (the path of Keepvault.dll) */

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "keepvault/keepvault.h"
#include "keepvault_msvc.h"

typedef struct Instance {
  unsigned char input[KEEPVAULT_INPUT_ELEMENTS * KEEPVAULT_VALUE_BYTES];
  unsigned char output[KEEPVAULT_OUTPUT_ELEMENTS * KEEPVAULT_VALUE_BYTES];
  unsigned char instance[KEEPVAULT_INSTANCE_ELEMENTS * KEEPVAULT_VALUE_BYTES];
} Instance;

static void set_value(unsigned char* vector, int i, double v) {
  keepvault_value_from_double(vector + KEEPVAULT_VALUE_BYTES * i, v);
}

static void set_strobes(Instance* c, double write, double read) {
  set_value(c->input, KEEPVAULT_WRITE_STROBE, write);
  set_value(c->input, KEEPVAULT_READ_STROBE, read);
}

/* What the exception that ended a step carried, copied in the filter, while
 * it lives. */
static DWORD failure_code;
static char failure_message[1024];
static char failure_path[1024];

static void copy_text(char* to, size_t size, const char* from, size_t length) {
  if (length >= size) length = size - 1;
  memcpy(to, from, length);
  to[length] = '\0';
}

static int keepvault_failure(const EXCEPTION_POINTERS* e) {
  const EXCEPTION_RECORD* record = e->ExceptionRecord;
  switch (record->ExceptionCode) {
    case KEEPVAULT_EXCEPTION_WRITE_FAILED:
      if (record->NumberParameters == 4) {
        const ULONG_PTR* p = record->ExceptionInformation;
        copy_text(failure_message, sizeof failure_message, (const char*)p[0], p[1]);
        copy_text(failure_path, sizeof failure_path, (const char*)p[2], p[3]);
      }
      break;
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
      failure_message[0] = '\0';
      break;
    default:
      return EXCEPTION_CONTINUE_SEARCH; /* not Keepvault's */
  }
  failure_code = record->ExceptionCode;
  return EXCEPTION_EXECUTE_HANDLER; /* non-continuable: never CONTINUE_EXECUTION */
}

static unsigned short x87_control_word(void) {
  unsigned short cw;
  __asm {
    fnstcw cw
  }
  return cw;
}

static void set_x87_control_word(unsigned short cw) {
  __asm {
    fldcw cw
  }
}

static KeepvaultCalculateFunction calculate;

/* One step under an x87 control word: 1 when it is done, 0 when it failed,
 * which it tells. */
static int step(Instance* c, unsigned short control_word) {
  const unsigned short host_control_word = x87_control_word();
  int done = 1;
  __try {
    set_x87_control_word(control_word);
    keepvault_calculate(calculate, c->input, c->output, c->instance);
  } __except (keepvault_failure(GetExceptionInformation())) {
    done = 0;
  }
  set_x87_control_word(host_control_word);
  if (!done) printf("failed (0x%08lX)%s%s\n", failure_code, failure_message[0] != '\0' ? ": " : "", failure_message);
  return done;
}

static void print_outputs(const Instance* c, int count) {
  printf("R0..R%d:", count - 1);
  for (int i = 0; i < count; ++i) printf(" %g", keepvault_value_to_double(c->output + KEEPVAULT_VALUE_BYTES * i));
  printf("\n");
}

static void print_pin_names(const char* what, KeepvaultEntry count, KeepvaultEntry pin_name) {
  printf("%s:", what);
  const uint8_t n = keepvault_pin_count(count);
  for (uint8_t i = 0; i < n; ++i) {
    unsigned char name[KEEPVAULT_PIN_NAME_BYTES];
    keepvault_pin_name(pin_name, i, name);
    printf(" %.*s", name[0], (const char*)name + 1);
  }
  printf("\n");
}

/* The DLL's version resource: its file version against the header's. */
static void check_version(const char* path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  static char data[4096];
  VS_FIXEDFILEINFO* info = NULL;
  UINT length = 0;
  if (size == 0 || size > sizeof data || !GetFileVersionInfoA(path, 0, size, data) ||
      !VerQueryValueA(data, "\\", (void**)&info, &length) || length < sizeof *info) {
    printf("no version resource in %s\n", path);
    return;
  }
  if (HIWORD(info->dwFileVersionMS) == KEEPVAULT_VERSION_MAJOR &&
      LOWORD(info->dwFileVersionMS) == KEEPVAULT_VERSION_MINOR &&
      HIWORD(info->dwFileVersionLS) == KEEPVAULT_VERSION_PATCH) {
    printf("the DLL is the header's version\n");
  } else {
    printf("the DLL is %u.%u.%u, the header %s\n", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
           HIWORD(info->dwFileVersionLS), KEEPVAULT_VERSION);
  }
}

static KeepvaultEntry entry(HMODULE dll, const char* name) {
  /* Both are function pointers: a cast between them is the standard's. */
  const KeepvaultEntry address = (KeepvaultEntry)GetProcAddress(dll, name);
  if (address == NULL) {
    printf("msvc_host: the DLL has no %s\n", name);
    ExitProcess(2);
  }
  return address;
}

/* x87 control words: every exception masked (round to nearest, 64-bit
 * precision), and the bit that masks overflow. */
enum { x87_all_masked = 0x037F };

int main(int argc, char** argv) {
  if (argc != 2) {
    printf("usage: msvc_host DLL\n");
    return 2;
  }
  const HMODULE dll = LoadLibraryA(argv[1]);
  if (dll == NULL) {
    printf("msvc_host: cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  check_version(argv[1]);
  calculate = entry(dll, "Calculate");
  print_pin_names("inputs", entry(dll, "NumInputs"), entry(dll, "InputName"));
  print_pin_names("outputs", entry(dll, "NumOutputs"), entry(dll, "OutputName"));

  static Instance c; /* zeros: both strobes low, as at a run's start */
  set_value(c.instance, KEEPVAULT_BANK_NUMBER, 7);
  for (int i = 0; i < KEEPVAULT_DATA_PINS; ++i) set_value(c.input, i, i + 0.25);

  /* /WR rises, then falls: the save, which finds no Data directory. */
  set_strobes(&c, 5, 5);
  step(&c, x87_all_masked);
  set_strobes(&c, 0, 5);
  if (!step(&c, x87_all_masked)) {
    *strrchr(failure_path, '\\') = '\0'; /* the path ends in "\Keepvault7.ini" */
    if (!CreateDirectoryA(failure_path, NULL)) printf("cannot create %s\n", failure_path);
    if (step(&c, x87_all_masked)) printf("saved on the retry\n");
  }
  /* /RD falls: the load. */
  set_strobes(&c, 0, 0);
  if (step(&c, x87_all_masked)) print_outputs(&c, 8);

  /* New values, W5 = 2^13000, and overflow unmasked as /WR falls. */
  for (int i = 0; i < 5; ++i) set_value(c.input, i, -(i + 0.25));
  keepvault_value_from_fields(c.input + KEEPVAULT_VALUE_BYTES * 5, 0, 16383 + 13000, (uint64_t)1 << 63);
  set_strobes(&c, 5, 5);
  step(&c, x87_all_masked);
  set_strobes(&c, 0, 5);
  if (!step(&c, x87_all_masked & ~KEEPVAULT_FP_OVERFLOW)) {
    set_strobes(&c, 5, 5); /* /WR high again ends the retries */
    if (step(&c, x87_all_masked)) printf("not retried: /WR is high again\n");
  }
  /* The load shows that the trapped save wrote the keys before W5. */
  set_strobes(&c, 5, 0);
  if (step(&c, x87_all_masked)) print_outputs(&c, 8);
  FreeLibrary(dll);
  return 0;
}
