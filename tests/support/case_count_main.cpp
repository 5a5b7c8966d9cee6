// The main of a differential test program: GoogleTest's options, then
// --cases=N. A count that is not a number stops the program, which would
// otherwise pass on no cases at all.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <string_view>

#include "tests/support/case_count.h"

namespace keepvault::test {

long case_count = 10'000;

}  // namespace keepvault::test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  constexpr std::string_view option = "--cases=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!argument.starts_with(option)) continue;
    const std::string_view number = argument.substr(option.size());
    long count = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
    if (error != std::errc() || end != number.data() + number.size() || count < 0) {
      std::fprintf(stderr, "%s: the number of cases is a whole number\n", argv[i]);
      return 2;
    }
    keepvault::test::case_count = count;
  }
  return RUN_ALL_TESTS();
}
