#pragma once
// The two store calls a step makes: a bank's sixteen values between the pins
// and the bank's file, one key at a time, nothing cached.

#include <string>

#include "ext80/fp_environment.h"

namespace keepvault {

// The vectors of the Calculate call that makes a store call.
struct StepVectors {
  const unsigned char* input;   // InputVector: W0..W15 at elements 0..15
  unsigned char* output;        // OutputVector: R0..R15 at elements 0..15
  const unsigned char* instance;  // InstanceVector: BankNumber at element 100
};

// Why a store call ended before its work was done; nothing when it was done.
struct StoreFailure {
  FpConditions trapped = 0;      // the floating-point condition that trapped, or 0
  std::string unwritable_path;   // the bank file a key write failed on, or empty
  bool failed() const { return trapped != 0 || !unwritable_path.empty(); }
};

// Reads the bank's sixteen keys onto OutputVector elements 0..15, in order,
// each stored before the next is read. A text that holds no number loads 0.0.
StoreFailure LoadBank(const StepVectors& vectors, FpEnvironment env);

// Writes InputVector elements 0..15, narrowed to doubles, under the bank's
// sixteen keys, in order, each key a write of its own.
StoreFailure SaveBank(const StepVectors& vectors, FpEnvironment env);

}  // namespace keepvault
