#pragma once
// What a truncation dropped, as far as rounding to nearest needs to know: the
// dropped part compared with half a unit of the kept last place.

#include <cstdint>

namespace keepvault::value_text {

enum class Tail : std::uint8_t { zero, below_half, half, above_half };

// The tail of a value whose highest dropped bit is round_bit and whose lower
// dropped bits are not all zero when sticky is set.
constexpr Tail tail_from_bits(bool round_bit, bool sticky) {
  if (round_bit) return sticky ? Tail::above_half : Tail::half;
  return sticky ? Tail::below_half : Tail::zero;
}

// The tail after dropping one more place: dropped is the value of the newly
// dropped place(s), half is half a unit of the new last place (dropped < 2 * half),
// and lower is the tail that was already dropped below them.
constexpr Tail tail_after_dropping(std::uint64_t dropped, std::uint64_t half, Tail lower) {
  if (dropped > half) return Tail::above_half;
  if (dropped == half) return lower == Tail::zero ? Tail::half : Tail::above_half;
  return dropped == 0 && lower == Tail::zero ? Tail::zero : Tail::below_half;
}

// Rounding to nearest with ties to even: whether the kept part goes up by one.
constexpr bool rounds_up(Tail tail, bool kept_is_odd) {
  return tail == Tail::above_half || (tail == Tail::half && kept_is_odd);
}

}  // namespace keepvault::value_text
