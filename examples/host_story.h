/* The story that both C example hosts tell, each with its own way of making
 * a step and of creating the Data directory, and what they keep of the one
 * component instance that it steps: its three vectors, packed 10-byte x87
 * extended values, element i at byte 10 * i. */
#ifndef HOST_STORY_H
#define HOST_STORY_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "keepvault/keepvault.h"

/* The layout's numbers are the header's (KEEPVAULT_*). */
typedef struct Instance {
  unsigned char input[KEEPVAULT_INPUT_ELEMENTS * KEEPVAULT_VALUE_BYTES];       /* W0..W15, /WR, /RD */
  unsigned char output[KEEPVAULT_OUTPUT_ELEMENTS * KEEPVAULT_VALUE_BYTES];     /* R0..R15 */
  unsigned char instance[KEEPVAULT_INSTANCE_ELEMENTS * KEEPVAULT_VALUE_BYTES]; /* the library's, and the bank number */
} Instance;

/* long double is the x87's 80-bit format on both hosts' compilers. */
static void set_value(unsigned char* vector, int i, long double v) {
  memcpy(vector + KEEPVAULT_VALUE_BYTES * i, &v, KEEPVAULT_VALUE_BYTES);
}

static long double value(const unsigned char* vector, int i) {
  long double v = 0;
  memcpy(&v, vector + KEEPVAULT_VALUE_BYTES * i, KEEPVAULT_VALUE_BYTES);
  return v;
}

/* A strobe is high above 2.5. */
static void set_strobes(Instance* c, long double write, long double read) {
  set_value(c->input, KEEPVAULT_WRITE_STROBE, write);
  set_value(c->input, KEEPVAULT_READ_STROBE, read);
}

/* "W0 W1 ... /WR /RD": each name is a length byte and the characters. */
static void print_pin_names(const char* what, uint8_t count, KeepvaultInputNameFunction pin_name) {
  printf("%s:", what);
  for (uint8_t i = 0; i < count; ++i) {
    unsigned char name[KEEPVAULT_PIN_NAME_BYTES]; /* the longest name, "W255", is 5 bytes */
    pin_name(i, name);
    printf(" %.*s", name[0], (const char*)name + 1);
  }
  printf("\n");
}

static void print_outputs(const Instance* c, int count) {
  printf("R0..R%d:", count - 1);
  for (int i = 0; i < count; ++i) printf(" %g", (double)value(c->output, i));
  printf("\n");
}

/* x87 control words: every exception masked (round to nearest, 64-bit
 * precision), and the bit that masks overflow. */
enum { x87_all_masked = 0x037F, x87_overflow_mask = 0x0008 };

/* A step of the instance under an x87 control word (which conditions trap):
 * 1 when it is done, 0 when it failed, which it tells. */
typedef int (*StepFunction)(Instance* c, uint16_t control_word);
/* After a failed save: the Data directory that its path names. */
typedef void (*CreateDataDirectoryFunction)(void);

static void tell_story(StepFunction step, CreateDataDirectoryFunction create_data_directory) {
  static Instance c; /* zeros: both strobes low, as at a run's start */
  set_value(c.instance, KEEPVAULT_BANK_NUMBER, 7);
  for (int i = 0; i < KEEPVAULT_DATA_PINS; ++i) set_value(c.input, i, i + 0.25L);

  /* /WR rises, then falls: the save, which finds no Data directory. */
  set_strobes(&c, 5, 5);
  step(&c, x87_all_masked);
  set_strobes(&c, 0, 5);
  if (!step(&c, x87_all_masked)) {
    create_data_directory();
    /* The same inputs again: /WR is still low, so the save is retried. */
    if (step(&c, x87_all_masked)) printf("saved on the retry\n");
  }

  /* /RD falls: the load. */
  set_strobes(&c, 0, 0);
  if (step(&c, x87_all_masked)) print_outputs(&c, 8);

  /* New values, one beyond the double range, and the overflow exception
   * unmasked for the step in which /WR falls. */
  for (int i = 0; i < 5; ++i) set_value(c.input, i, -(i + 0.25L));
  set_value(c.input, 5, 1e4000L);
  set_strobes(&c, 5, 5);
  step(&c, x87_all_masked);
  set_strobes(&c, 0, 5);
  if (!step(&c, x87_all_masked & ~x87_overflow_mask)) {
    /* Not retried: /WR high again ends the retries. */
    set_strobes(&c, 5, 5);
    if (step(&c, x87_all_masked)) printf("not retried: /WR is high again\n");
  }

  /* The load shows that the trapped save wrote the keys before W5. */
  set_strobes(&c, 5, 0);
  if (step(&c, x87_all_masked)) print_outputs(&c, 8);
}

#endif
