// ParseValue against glibc's strtold on generated texts of every kind, under
// both marks and with each of the separators read. Run with --cases=N for the
// number of short texts; the costlier kinds take a share of N.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "case_count.h"
#include "parse_reference.h"
#include "store/value_text.h"
#include "text_generators.h"

namespace keepvault::differential {
namespace {

using Generate = std::function<std::string(TextGenerator&, char separator)>;

struct TextKind {
  const char* name;
  Generate generate;
  long percent;  // cases of this kind, in percent of case_count
};

void compare_with_strtold(const TextKind& kind, std::uint64_t seed) {
  TextGenerator generator(seed);
  long mismatches = 0;
  const long cases = case_count * kind.percent / 100;
  for (long i = 0; i < cases; ++i) {
    const char mark = i % 2 == 0 ? '.' : ',';
    const char separator = i % 3 == 0 ? (mark == '.' ? ',' : '.') : mark;
    const std::string text = kind.generate(generator, separator);
    const std::optional<ext80> expected = reference_parse(text);
    const std::optional<ext80> actual = ParseValue(text, mark);
    if (actual == expected) continue;
    if (++mismatches <= 10) {
      ADD_FAILURE() << kind.name << " \"" << text.substr(0, 200) << (text.size() > 200 ? "..." : "")
                    << "\" (" << text.size() << " chars, mark '" << mark << "'): ParseValue gives "
                    << describe(actual) << ", strtold " << describe(expected);
    }
  }
  EXPECT_EQ(mismatches, 0) << kind.name << ": " << mismatches << " of " << cases;
}

TEST(ParseDifferential, ShortTypicalTexts) {
  compare_with_strtold({"short", &TextGenerator::short_text, 100}, 0x5407'7E47);
}

TEST(ParseDifferential, LongMantissas) {
  compare_with_strtold({"long", &TextGenerator::long_mantissa, 5}, 0x10A6'3A47);
}

TEST(ParseDifferential, ExtremeExponentsAndSubnormals) {
  compare_with_strtold({"extreme", &TextGenerator::extreme_exponent, 5}, 0xE478'E3E5);
}

TEST(ParseDifferential, NearHalfwayPoints) {
  compare_with_strtold({"halfway", &TextGenerator::near_halfway, 30}, 0x4A1F'3A75);
}

}  // namespace
}  // namespace keepvault::differential
