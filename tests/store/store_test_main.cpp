// The store tests' program: the GoogleTest cases, or, started with
// "--store-child save|load <bank>", a second host process that saves the
// round-trip inputs into the bank or loads them and compares.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "store/store_harness.h"
#include "store/store_round_trip.h"

namespace {

int run_child(std::string_view mode, long double bank) {
  using namespace keepvault::test;
  Vectors v;
  if (mode == "save") {
    set_round_trip_inputs(v);
    return save(v, bank).kind == CallOutcome::Kind::returned ? 0 : 2;
  }
  if (mode == "load") {
    if (load(v, bank).kind != CallOutcome::Kind::returned) return 2;
    const std::string mismatches = round_trip_mismatches(v);
    std::fputs(mismatches.c_str(), stderr);
    return mismatches.empty() ? 0 : 1;
  }
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--store-child") {
    return run_child(argv[2], std::strtold(argv[3], nullptr));
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
