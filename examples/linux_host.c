/* A Linux host of libkeepvault.so, in C. It loads the library with dlopen,
 * shows the component's pins and tells host_story.h's story: one instance
 * stepped through a save, a load and the two failures, each of which it
 * survives through KeepvaultCalculateStatus:
 *   - the first save finds no Data directory beside this program: the host
 *     creates it and steps again with /WR still low, which retries the save;
 *   - a save whose value W5 lies beyond the double range, with the x87's
 *     overflow exception unmasked, traps at W5 after writing W0..W4: the host
 *     gives up on it by raising /WR again, which ends the retries.
 * Usage: linux_host LIBRARY (the path of libkeepvault.so) */

#include <dlfcn.h>
#include <fpu_control.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "host_story.h"
#include "keepvault/keepvault.h"

static void* library;

static void* entry(const char* name) {
  void* address = dlsym(library, name);
  if (address == NULL) {
    fprintf(stderr, "linux_host: %s\n", dlerror());
    exit(2);
  }
  return address;
}

static KeepvaultCalculateStatusFunction calculate_status;
static KeepvaultFailure failure; /* the last failed step's */

static int step(Instance* c, uint16_t control_word) {
  fpu_control_t host_control_word;
  _FPU_GETCW(host_control_word);
  _FPU_SETCW(control_word);
  const int32_t status = calculate_status(c->input, c->output, c->instance, &failure);
  _FPU_SETCW(host_control_word);
  switch (status) {
    case KEEPVAULT_STEP_DONE:
      return 1;
    case KEEPVAULT_STEP_WRITE_FAILED:
      printf("write failed: %s\n", failure.message);
      return 0;
    case KEEPVAULT_STEP_FP_TRAP:
      printf("trapped: %s (condition 0x%02X)\n", failure.message, (unsigned)failure.condition);
      return 0;
    default:
      printf("failed, out of memory\n");
      return 0;
  }
}

/* The path ends in "/Keepvault7.ini": what comes before is the Data
 * directory, which the library never creates itself. */
static void create_data_directory(void) {
  char directory[KEEPVAULT_MESSAGE_CAPACITY];
  snprintf(directory, sizeof directory, "%.*s", (int)failure.path_length, failure.message + failure.path_offset);
  *strrchr(directory, '/') = '\0';
  if (mkdir(directory, 0777) != 0) perror(directory);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: linux_host LIBRARY\n");
    return 2;
  }
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "linux_host: %s\n", dlerror());
    return 2;
  }
  calculate_status = (KeepvaultCalculateStatusFunction)entry("KeepvaultCalculateStatus");
  const KeepvaultNumInputsFunction num_inputs = (KeepvaultNumInputsFunction)entry("NumInputs");
  const KeepvaultNumOutputsFunction num_outputs = (KeepvaultNumOutputsFunction)entry("NumOutputs");
  print_pin_names("inputs", num_inputs(), (KeepvaultInputNameFunction)entry("InputName"));
  print_pin_names("outputs", num_outputs(), (KeepvaultOutputNameFunction)entry("OutputName"));
  tell_story(step, create_data_directory);
  dlclose(library);
  return 0;
}
