// FormatValue against the text built from glibc's exact "%.17e": random bit
// patterns (every class of double) and random decimals near the shortening's
// rounding boundaries. Run with --cases=N for the number of each kind.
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

// Decimals of 1 to 19 digits with a random exponent, and 15-digit prefixes
// followed by tails that put the 16th to 19th digits at the rounding boundary
// ("5", "4999...", "5000...1"), read by glibc's strtod into the nearest double.
TEST(FormatDifferential, DecimalsNearTheShorteningBoundary) {
  std::mt19937_64 rng(0xDEC1'7A15);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> length(1, 19);
  std::uniform_int_distribution<int> exponent(-330, 310);
  const char* tails[] = {"5", "49", "499", "4999", "49999", "50001", "5001", "9999", "0001", ""};
  FormatMismatches mismatches;
  for (long i = 0; i < case_count; ++i) {
    std::string text(1, static_cast<char>('1' + digit(rng) % 9));
    if (i % 2 == 0) {
      for (int n = length(rng); n > 1; --n) text += static_cast<char>('0' + digit(rng));
    } else {
      for (int n = 1; n < 15; ++n) text += static_cast<char>('0' + digit(rng));
      text += tails[static_cast<std::size_t>(digit(rng))];
    }
    text += "e" + std::to_string(exponent(rng));
    const double value = std::strtod(text.c_str(), nullptr);
    mismatches.check(i % 3 == 0 ? -value : value);
  }
  EXPECT_EQ(mismatches.count(), 0);
}

}  // namespace
}  // namespace keepvault::differential
