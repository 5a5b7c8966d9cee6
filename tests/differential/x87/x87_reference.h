#pragma once
// The processor's own conversions, for comparison: each runs on the x87 with
// its own control word and gives the result and the exception flags that the
// instruction set. The whole x87 environment (control word, flags, register
// stack) is saved before and restored after, so that an unmasked exception
// left pending by a store that trapped never fires and a store that did not
// pop leaves no register behind.

#include <cstdint>

#include "ext80/ext80.h"
#include "ext80/fp_environment.h"

namespace keepvault::x87 {

struct Result {
  std::uint64_t bits;          // the stored integer or double; unchanged when the store trapped
  ext80::FpConditions raised;  // status word bits 0-5
  bool trap_pending;           // status word bit 7: an unmasked exception waits for the next FP instruction
};

// The rounding-control field's four values, in its order.
inline constexpr ext80::RoundingMode rounding_modes[] = {ext80::RoundingMode::to_nearest, ext80::RoundingMode::downward,
                                                         ext80::RoundingMode::upward, ext80::RoundingMode::toward_zero};

// The precision-control field (control word bits 8-9). Stores round to their
// destination whatever it says; a host may run with any of them.
enum class Precision : std::uint16_t { single = 0, double_ = 2, extended = 3 };

// The reserved bit 6 set, as the processor keeps it.
constexpr std::uint16_t control_word(ext80::FpEnvironment env, Precision precision) {
  return static_cast<std::uint16_t>(0x0040u | (static_cast<unsigned>(precision) << 8) |
                                    (static_cast<unsigned>(env.rounding) << 10) |
                                    (ext80::fp_all_conditions & ~env.unmasked & 0xFFu));
}

inline constexpr std::uint64_t untouched = 0x5A5A'5A5A'5A5A'5A5A;

// The operands of one conversion by FLDT and a store.
struct StoreOperands {
  StoreOperands(ext80::Ext80 v, ext80::FpEnvironment env, Precision precision) : cw(control_word(env, precision)) {
    ext80::write(in, v);
  }
  Result result() const {
    return {out, static_cast<ext80::FpConditions>(status & ext80::fp_all_conditions), (status & 0x80u) != 0};
  }

  unsigned char in[ext80::bytes] = {};
  std::uint16_t cw;
  unsigned char saved[28] = {};  // the x87 environment, as FNSTENV writes it
  std::uint64_t out = untouched;
  std::uint16_t status = 0;
};

// One asm statement from saving the environment to restoring it, so that no
// code of the compiler's comes between the load, the store and the status.
#define KEEPVAULT_X87_LOAD_AND_STORE(store_instruction, op)                        \
  asm volatile(                                                                    \
      "fnstenv %[saved]\n\t"                                                       \
      "fldcw %[cw]\n\t"                                                            \
      "fnclex\n\t"                                                                 \
      "fldt %[in]\n\t" store_instruction                                           \
      " %[out]\n\t"                                                                \
      "fnstsw %[status]\n\t"                                                       \
      "fnclex\n\t"                                                                 \
      "fldenv %[saved]"                                                            \
      : [out] "+m"((op).out), [status] "=m"((op).status), [saved] "+m"((op).saved) \
      : [cw] "m"((op).cw), [in] "m"((op).in))

// FLDT then FISTP m64 (qword).
inline Result to_int64(ext80::Ext80 v, ext80::FpEnvironment env, Precision precision = Precision::extended) {
  StoreOperands op(v, env, precision);
  KEEPVAULT_X87_LOAD_AND_STORE("fistpll", op);
  return op.result();
}

// FLDT then FSTP m64 (double).
inline Result to_double(ext80::Ext80 v, ext80::FpEnvironment env, Precision precision = Precision::extended) {
  StoreOperands op(v, env, precision);
  KEEPVAULT_X87_LOAD_AND_STORE("fstpl", op);
  return op.result();
}

// FLD m64 then FSTP m80, with every exception masked. The load quiets a
// signalling NaN (significand bit 62); nothing else about it is inexact.
inline ext80::Ext80 from_double(std::uint64_t double_bits) {
  const std::uint16_t cw = control_word(ext80::default_fp_environment, Precision::extended);
  unsigned char saved[28] = {};
  unsigned char out[ext80::bytes] = {};
  asm volatile(
      "fnstenv %[saved]\n\t"
      "fldcw %[cw]\n\t"
      "fldl %[in]\n\t"
      "fstpt %[out]\n\t"
      "fnclex\n\t"
      "fldenv %[saved]"
      : [out] "+m"(out), [saved] "+m"(saved)
      : [cw] "m"(cw), [in] "m"(double_bits));
  return ext80::read(out);
}

}  // namespace keepvault::x87
