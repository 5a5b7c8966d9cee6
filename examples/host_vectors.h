/* What both example hosts keep of one component instance: its three
 * vectors, packed 10-byte x87 extended values, element i at byte 10 * i. */
#ifndef HOST_VECTORS_H
#define HOST_VECTORS_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "keepvault/keepvault.h"

enum {
  value_bytes = 10,
  write_strobe = 16, /* input /WR */
  read_strobe = 17,  /* input /RD */
  bank_number = 100, /* instance: which bank file */
};

typedef struct Instance {
  unsigned char input[18 * value_bytes];     /* W0..W15, /WR, /RD */
  unsigned char output[16 * value_bytes];    /* R0..R15 */
  unsigned char instance[101 * value_bytes]; /* the library's; 50 and 51: the strobes of the last step */
} Instance;

/* long double is the x87's 80-bit format on both hosts' compilers. */
static void set_value(unsigned char* vector, int i, long double v) { memcpy(vector + value_bytes * i, &v, value_bytes); }

static long double value(const unsigned char* vector, int i) {
  long double v = 0;
  memcpy(&v, vector + value_bytes * i, value_bytes);
  return v;
}

/* A strobe is high above 2.5. */
static void set_strobes(Instance* c, long double write, long double read) {
  set_value(c->input, write_strobe, write);
  set_value(c->input, read_strobe, read);
}

/* "W0 W1 ... /WR /RD": each name is a length byte and the characters. */
static void print_pin_names(const char* what, uint8_t count, KeepvaultInputNameFunction pin_name) {
  printf("%s:", what);
  for (uint8_t i = 0; i < count; ++i) {
    unsigned char name[5]; /* the longest name, "W255", is 5 bytes */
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

#endif
