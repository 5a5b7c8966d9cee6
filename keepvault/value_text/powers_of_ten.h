#pragma once
// 10^k for the k whose powers fit a word: any 19 decimal digits do.

#include <array>
#include <cstddef>
#include <cstdint>

namespace keepvault::value_text {

inline constexpr std::size_t word_digits_max = 19;

inline constexpr std::array<std::uint64_t, word_digits_max + 1> power_of_ten = [] {
  std::array<std::uint64_t, word_digits_max + 1> powers{1};
  for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = powers[k - 1] * 10;
  return powers;
}();
static_assert(power_of_ten[word_digits_max] / 10 == power_of_ten[word_digits_max - 1], "10^19 < 2^64");

}  // namespace keepvault::value_text
