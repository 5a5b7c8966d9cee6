#pragma once
// Sixteen inputs, one per key, with the text a save writes for each and what
// a load gives back: shared by the tests and the second host process.

#include <optional>
#include <string>

#include "tests/store/store_harness.h"

namespace keepvault::test {

struct RoundTripCase {
  ext80::Ext80 input;
  const char* text;  // the key's value text after a save
  const char* why;
  std::optional<double> loads_as = std::nullopt;  // none: the double nearest the text
};

extern const RoundTripCase round_trip_cases[16];

void set_round_trip_inputs(Vectors& v);

// What a load of the round-trip bank gave that differs from what each case
// loads as (by default the double nearest its text, strtod's, for an
// independent reading), the first ten outputs that differ; empty when every
// output matches.
std::string round_trip_mismatches(const Vectors& v);

}  // namespace keepvault::test
