/* A Win32 host of Keepvault.dll, in C for MinGW (i686). It loads the DLL,
 * shows the component's pins and tells host_story.h's story: one instance
 * stepped through a save, a load and the two failures, which leave
 * Calculate as structured exceptions:
 *   - the first save finds no Data directory beside this program
 *     (KEEPVAULT_EXCEPTION_WRITE_FAILED): the host creates it and steps again
 *     with /WR still low, which retries the save;
 *   - a save whose value W5 lies beyond the double range, with the x87's
 *     overflow exception unmasked, traps at W5 after writing W0..W4
 *     (EXCEPTION_FLT_OVERFLOW): the host gives up on it by raising /WR
 *     again, which ends the retries.
 * The exports take their arguments in EAX, EDX and ECX: KEEPVAULT_CALL is
 * GCC's regparm(3), so the typedefs of keepvault.h make the compiler call
 * them so.
 * Usage: win32_host DLL (the path of Keepvault.dll) */

#define __USE_MINGW_ANSI_STDIO 1 /* printf of C99, whatever msvcrt's does */
#include <windows.h>

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_story.h"
#include "keepvault/keepvault.h"

/* What the exception that ended a step carried, copied while it lived. */
typedef struct Failure {
  DWORD code;
  char message[1024]; /* a write failure's message, as long as it fits */
  char path[1024];    /* and the bank file's path inside it */
} Failure;

/* An exception frame of the host's own around one call, as MinGW's C has no
 * __try. The system finds it through the list that fs:[0] heads, which
 * holds each frame's registration record: that record comes first. */
typedef struct GuardedCall {
  EXCEPTION_REGISTRATION_RECORD registration;
  jmp_buf resume; /* where the host goes on once the frame caught a failure */
  Failure* failure;
} GuardedCall;

/* The name of a failure that Calculate raises, or NULL for any other
 * exception. */
static const char* failure_name(DWORD code) {
  switch (code) {
    case KEEPVAULT_EXCEPTION_WRITE_FAILED:
      return "KEEPVAULT_EXCEPTION_WRITE_FAILED";
    case EXCEPTION_FLT_INVALID_OPERATION:
      return "EXCEPTION_FLT_INVALID_OPERATION";
    case EXCEPTION_FLT_DENORMAL_OPERAND:
      return "EXCEPTION_FLT_DENORMAL_OPERAND";
    case EXCEPTION_FLT_OVERFLOW:
      return "EXCEPTION_FLT_OVERFLOW";
    case EXCEPTION_FLT_UNDERFLOW:
      return "EXCEPTION_FLT_UNDERFLOW";
    case EXCEPTION_FLT_INEXACT_RESULT:
      return "EXCEPTION_FLT_INEXACT_RESULT";
    default:
      return NULL;
  }
}

/* The frame's handler. The system calls it for each exception raised above
 * the frame, and again while the frames are unwound. */
static EXCEPTION_DISPOSITION NTAPI catch_failure(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                 void* dispatcher) {
  (void)context;
  (void)dispatcher;
  GuardedCall* call = (GuardedCall*)frame; /* the registration record is its first member */
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0 ||
      failure_name(record->ExceptionCode) == NULL) {
    return ExceptionContinueSearch; /* an unwind passing through, or not ours */
  }
  /* The texts live until the frames above are unwound: copy them first. */
  Failure* failure = call->failure;
  failure->code = record->ExceptionCode;
  failure->message[0] = failure->path[0] = '\0';
  if (record->ExceptionCode == KEEPVAULT_EXCEPTION_WRITE_FAILED && record->NumberParameters == 4) {
    const ULONG_PTR* p = record->ExceptionInformation;
    snprintf(failure->message, sizeof failure->message, "%.*s", (int)p[1], (const char*)p[0]);
    snprintf(failure->path, sizeof failure->path, "%.*s", (int)p[3], (const char*)p[2]);
  }
  /* The exception is non-continuable: the host may not return into the DLL.
   * RtlUnwind lets every frame above this one clean up, and leaves this one
   * at the head of the list; longjmp then goes back to the call, whose frame
   * the list already heads, so msvcrt's longjmp unwinds nothing more. */
  RtlUnwind(frame, NULL, record, NULL);
  longjmp(call->resume, 1);
}

static unsigned short x87_control_word(void) {
  unsigned short word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

static void set_x87_control_word(unsigned short word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

/* The head of the calling thread's list of exception frames, fs:[0]. */
static EXCEPTION_REGISTRATION_RECORD* exception_list(void) {
  EXCEPTION_REGISTRATION_RECORD* head;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

static void set_exception_list(EXCEPTION_REGISTRATION_RECORD* head) {
  __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

static KeepvaultCalculateFunction calculate;
static Failure failure; /* the last failed step's */

static int step(Instance* c, uint16_t control_word) {
  const unsigned short host_control_word = x87_control_word();
  GuardedCall call; /* on the stack, as the system requires of a frame */
  call.registration.Handler = catch_failure;
  call.registration.Next = exception_list();
  call.failure = &failure;
  set_exception_list(&call.registration);
  int done;
  if (setjmp(call.resume) == 0) {
    set_x87_control_word(control_word);
    calculate(c->input, c->output, c->instance);
    done = 1;
  } else {
    done = 0;
  }
  /* Returned or caught, the host's control word and exception list again. */
  set_x87_control_word(host_control_word);
  set_exception_list(call.registration.Next);
  if (!done) {
    printf("%s (0x%08lX)%s%s\n", failure_name(failure.code), (unsigned long)failure.code,
           failure.message[0] != '\0' ? ": " : "", failure.message);
  }
  return done;
}

/* The path ends in "\Keepvault7.ini": what comes before is the Data
 * directory, which the DLL never creates itself. */
static void create_data_directory(void) {
  *strrchr(failure.path, '\\') = '\0';
  if (!CreateDirectoryA(failure.path, NULL)) printf("cannot create %s\n", failure.path);
}

static void* entry(HMODULE dll, const char* name) {
  void* address = (void*)GetProcAddress(dll, name);
  if (address == NULL) {
    fprintf(stderr, "win32_host: the DLL has no %s\n", name);
    exit(2);
  }
  return address;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: win32_host DLL\n");
    return 2;
  }
  const HMODULE dll = LoadLibraryA(argv[1]);
  if (dll == NULL) {
    fprintf(stderr, "win32_host: cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  calculate = (KeepvaultCalculateFunction)entry(dll, "Calculate");
  const KeepvaultNumInputsFunction num_inputs = (KeepvaultNumInputsFunction)entry(dll, "NumInputs");
  const KeepvaultNumOutputsFunction num_outputs = (KeepvaultNumOutputsFunction)entry(dll, "NumOutputs");
  print_pin_names("inputs", num_inputs(), (KeepvaultInputNameFunction)entry(dll, "InputName"));
  print_pin_names("outputs", num_outputs(), (KeepvaultOutputNameFunction)entry(dll, "OutputName"));

  tell_story(step, create_data_directory);
  FreeLibrary(dll);
  return 0;
}
