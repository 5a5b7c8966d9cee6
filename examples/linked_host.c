/* A Linux host linked with libkeepvault.so, as an installed library is
 * linked (find_package(Keepvault), pkg-config, or -lkeepvault): it calls the
 * library's entries by name, with no dlopen. It checks that the library is
 * the header's version, then saves into bank 3, which fails while no Data
 * directory lies beside this program: the host creates it, and the next step
 * with /WR still low saves; a load shows the values.
 * Usage: linked_host */

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "keepvault/keepvault.h"

/* The three vectors of one instance; long double is the x87's format here. */
static unsigned char input[KEEPVAULT_INPUT_ELEMENTS * KEEPVAULT_VALUE_BYTES];
static unsigned char output[KEEPVAULT_OUTPUT_ELEMENTS * KEEPVAULT_VALUE_BYTES];
static unsigned char instance[KEEPVAULT_INSTANCE_ELEMENTS * KEEPVAULT_VALUE_BYTES];

static void set_value(unsigned char* vector, int i, long double v) {
  memcpy(vector + KEEPVAULT_VALUE_BYTES * i, &v, KEEPVAULT_VALUE_BYTES);
}

static long double value(const unsigned char* vector, int i) {
  long double v = 0;
  memcpy(&v, vector + KEEPVAULT_VALUE_BYTES * i, KEEPVAULT_VALUE_BYTES);
  return v;
}

static KeepvaultFailure failure;

/* One step with the strobes at these levels: its status, which it tells. */
static int32_t step(long double write, long double read) {
  set_value(input, KEEPVAULT_WRITE_STROBE, write);
  set_value(input, KEEPVAULT_READ_STROBE, read);
  const int32_t status = KeepvaultCalculateStatus(input, output, instance, &failure);
  if (status != KEEPVAULT_STEP_DONE) printf("status %d: %s\n", (int)status, failure.message);
  return status;
}

int main(void) {
  if (strcmp(KeepvaultVersion(), KEEPVAULT_VERSION) != 0) {
    printf("library %s, header %s\n", KeepvaultVersion(), KEEPVAULT_VERSION);
    return 1;
  }
  printf("the library is the header's version\n");
  set_value(instance, KEEPVAULT_BANK_NUMBER, 3);
  for (int i = 0; i < KEEPVAULT_DATA_PINS; ++i) set_value(input, i, i / 4.0L);

  step(5, 5);
  if (step(0, 5) == KEEPVAULT_STEP_WRITE_FAILED) { /* /WR fell: no Data directory yet */
    char directory[KEEPVAULT_MESSAGE_CAPACITY];
    snprintf(directory, sizeof directory, "%.*s", (int)failure.path_length, failure.message + failure.path_offset);
    *strrchr(directory, '/') = '\0';
    if (mkdir(directory, 0777) != 0) perror(directory);
    if (step(0, 5) == KEEPVAULT_STEP_DONE) printf("saved on the retry\n");
  }
  if (step(5, 0) == KEEPVAULT_STEP_DONE) { /* /RD fell */
    printf("R0..R%d:", KEEPVAULT_DATA_PINS - 1);
    for (int i = 0; i < KEEPVAULT_DATA_PINS; ++i) printf(" %g", (double)value(output, i));
    printf("\n");
  }
  return 0;
}
