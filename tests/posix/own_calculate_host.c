/* A host that exports a Calculate of its own, as plug-in hosts built with
 * -rdynamic do, and loads the library with dlopen: the library's
 * KeepvaultCalculateStatus must step with the library's Calculate, never the
 * host's. Run where no Data directory lies beside it, a save fails with
 * status 1 and the host's Calculate is not called. It also holds
 * KeepvaultVersion to the header's version macros.
 * Usage: own_calculate_host LIBRARY; exits 0 when all holds. */

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "keepvault/keepvault.h"

static int own_calculate_calls;

void Calculate(const void* input, void* output, void* instance) {
  (void)input;
  (void)output;
  (void)instance;
  ++own_calculate_calls;
}

static void* entry(void* library, const char* name) {
  void* address = dlsym(library, name);
  if (address == NULL) fprintf(stderr, "%s\n", dlerror());
  return address;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  const KeepvaultCalculateStatusFunction calculate_status =
      (KeepvaultCalculateStatusFunction)entry(library, "KeepvaultCalculateStatus");
  const KeepvaultVersionFunction version = (KeepvaultVersionFunction)entry(library, "KeepvaultVersion");
  if (calculate_status == NULL || version == NULL) return 2;
  int faults = 0;

  char numbers[32];
  snprintf(numbers, sizeof numbers, "%d.%d.%d", KEEPVAULT_VERSION_MAJOR, KEEPVAULT_VERSION_MINOR,
           KEEPVAULT_VERSION_PATCH);
  if (strcmp(version(), KEEPVAULT_VERSION) != 0 || strcmp(version(), numbers) != 0) {
    printf("KeepvaultVersion() is \"%s\"; the header: \"%s\", %s\n", version(), KEEPVAULT_VERSION, numbers);
    ++faults;
  }

  /* /WR high, then low: a save, which finds no Data directory. */
  static unsigned char input[KEEPVAULT_INPUT_ELEMENTS * KEEPVAULT_VALUE_BYTES];
  static unsigned char output[KEEPVAULT_OUTPUT_ELEMENTS * KEEPVAULT_VALUE_BYTES];
  static unsigned char instance[KEEPVAULT_INSTANCE_ELEMENTS * KEEPVAULT_VALUE_BYTES];
  const long double high = 5, low = 0;
  KeepvaultFailure failure;
  memcpy(input + KEEPVAULT_VALUE_BYTES * KEEPVAULT_WRITE_STROBE, &high, KEEPVAULT_VALUE_BYTES);
  const int32_t first = calculate_status(input, output, instance, &failure);
  memcpy(input + KEEPVAULT_VALUE_BYTES * KEEPVAULT_WRITE_STROBE, &low, KEEPVAULT_VALUE_BYTES);
  const int32_t second = calculate_status(input, output, instance, &failure);
  if (first != KEEPVAULT_STEP_DONE || second != KEEPVAULT_STEP_WRITE_FAILED) {
    printf("statuses %d and %d, where %d and %d were due\n", (int)first, (int)second, KEEPVAULT_STEP_DONE,
           KEEPVAULT_STEP_WRITE_FAILED);
    ++faults;
  }
  if (own_calculate_calls != 0) {
    printf("the host's own Calculate ran %d times in the library's place\n", own_calculate_calls);
    ++faults;
  }
  dlclose(library);
  if (faults == 0) printf("the library stepped with its own Calculate, and is the header's version\n");
  return faults == 0 ? 0 : 1;
}
