#pragma once
// The store calls of a step with a falling edge, and how their failure leaves
// the step.

#include "store/bank_file.h"

namespace keepvault::boundary {

// The decimal separator of the value text: the user's, taken once while the
// library loads ("." where the locale has no one-byte separator), and handed
// to the store calls.
extern char DecimalMark;

// LoadBank when /RD fell, then SaveBank when /WR fell (not after a failed
// load). A failure is raised to the host once the store call has released all
// it acquired; the call then does not return.
void run_store_calls(const store::StepVectors& vectors, bool load, bool save);

}  // namespace keepvault::boundary
