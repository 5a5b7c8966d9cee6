// FormatValue against the text built from glibc's exact "%.17e": random bit
// patterns (every class of double) and decimals that glibc's strtod reads,
// near the shortening's rounding boundaries. Run with --cases=N for the
// number of each kind.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "case_count.h"
#include "format_reference.h"
#include "store/value_text.h"
#include "text_generators.h"

namespace keepvault::differential {
namespace {

class FormatMismatches {
 public:
  void check(double value) {
    for (const char mark : {'.', ','}) {
      const std::string expected = reference_value_text(value, mark);
      const std::string actual(FormatValue(value, mark).view());
      if (actual == expected) continue;
      if (++count_ <= 10) {
        ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint64_t>(value) << std::dec
                      << " mark '" << mark << "': FormatValue gives \"" << actual
                      << "\", the reference \"" << expected << "\"";
      }
    }
  }
  long count() const { return count_; }

 private:
  long count_ = 0;
};

TEST(FormatDifferential, RandomBitPatterns) {
  std::mt19937_64 rng(0x5EED'F0F0);
  FormatMismatches mismatches;
  for (long i = 0; i < case_count; ++i) mismatches.check(std::bit_cast<double>(rng()));
  EXPECT_EQ(mismatches.count(), 0);
}

TEST(FormatDifferential, DecimalsNearTheShorteningBoundary) {
  TextGenerator generator(0xDEC1'7A15);
  FormatMismatches mismatches;
  for (long i = 0; i < case_count; ++i) {
    const double value = std::strtod(generator.decimal_near_shortening_boundary().c_str(), nullptr);
    mismatches.check(i % 3 == 0 ? -value : value);
  }
  EXPECT_EQ(mismatches.count(), 0);
}

}  // namespace
}  // namespace keepvault::differential
