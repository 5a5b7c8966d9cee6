// The test programs' main: GoogleTest's options and --cases=N.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "case_count.h"

namespace keepvault::differential {

long case_count = 10'000;

}  // namespace keepvault::differential

// InitGoogleTest goes first because it takes its own options out of argv, so the loop sees only
// what is left; where --cases= is repeated, the last one counts.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  constexpr const char* option = "--cases=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], option, std::strlen(option)) == 0) {
      keepvault::differential::case_count = std::atol(argv[i] + std::strlen(option));
    }
  }
  return RUN_ALL_TESTS();
}
