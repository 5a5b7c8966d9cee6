// The fast step's decision at its edges: where an error bound leaves the
// rounding open and where it does not, at the ext80's place (bit 64) and
// at a place inside top (FormatValue's 18 digits, a subnormal's last bit).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "value_text/scaled_product.h"

namespace keepvault {
namespace {

constexpr std::uint64_t half64 = std::uint64_t{1} << 63;
constexpr std::uint64_t all_ones = ~std::uint64_t{0};
constexpr std::uint64_t top = 0xB000'0000'0000'0A60;  // low six bits 100000: half of bit 6 (place 70)

struct TruncationCase {
  std::uint64_t fraction;
  bool sticky;
  std::uint64_t error;
  unsigned place;
  const char* expected;  // "open" or "kept tail"
  const char* why;
};

std::string describe(const std::optional<value_text::Truncation>& t) {
  if (!t) return "open";
  static constexpr const char* tails[] = {"zero", "below", "half", "above"};
  char s[48];
  std::snprintf(s, sizeof s, "%llX %s", static_cast<unsigned long long>(t->kept), tails[static_cast<int>(t->tail)]);
  return s;
}

const TruncationCase cases[] = {
    {0, false, 0, 64, "B000000000000A60 zero", "exact, nothing dropped"},
    {half64, false, 0, 64, "B000000000000A60 half", "exact tie"},
    {half64, true, 0, 64, "B000000000000A60 above", "exact, a trace above the tie"},
    {half64 - 1, true, 0, 64, "B000000000000A60 below", "exact, below the tie"},
    {0, false, 3, 64, "B000000000000A60 below", "inexact: the exact value may be above A, never a tie"},
    {half64 - 3, false, 3, 64, "B000000000000A60 below", "A + error reaches the half point but not past it"},
    {half64 - 2, false, 3, 64, "open", "A + error passes the half point"},
    {half64, false, 3, 64, "open", "A at the half point, the exact value at it or above"},
    {half64 + 1, false, 3, 64, "B000000000000A60 above", "above the half point: the error only adds"},
    {0, false, 0, 70, "2C0000000000029 half", "exact tie at a place inside top"},
    {0, true, 0, 70, "2C0000000000029 above", "as above, with bits below the fraction"},
    {0, false, 2, 70, "open", "inexact at the half point inside top"},
};

TEST(TruncateAt, DecidesExactlyWhereTheErrorBoundAllows) {
  for (const TruncationCase& c : cases) {
    const value_text::Approximation a{top, c.fraction, c.sticky, c.error, 0};
    EXPECT_EQ(describe(value_text::truncate_at(a, c.place)), c.expected) << c.why;
  }
  // Below the half point inside top by less than the error, across the word
  // boundary: the borrow of half - error.
  const value_text::Approximation just_below{top - 1, all_ones, false, 2, 0};
  EXPECT_EQ(describe(value_text::truncate_at(just_below, 70)), "open");
  const value_text::Approximation further_below{top - 1, all_ones - 2, false, 2, 0};
  EXPECT_EQ(describe(value_text::truncate_at(further_below, 70)), "2C0000000000029 below");
}

}  // namespace
}  // namespace keepvault
