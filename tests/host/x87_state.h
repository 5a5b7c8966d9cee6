#pragma once
// What a call must leave of the x87 unit as it found it, read from the
// environment image fnsave and fnstenv write (control, status and tag word
// first, then, for fnsave, the registers ST(0) to ST(7)).

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "ext80/ext80.h"

namespace keepvault::test {

inline constexpr std::size_t x87_environment_bytes = 28;

struct X87State {
  std::uint16_t control_word = 0;
  std::uint16_t status_word = 0;
  std::uint16_t tag_word = 0;                                          // two bits per physical register, 11 = empty
  std::array<std::array<unsigned char, ext80::bytes>, 8> registers{};  // ST(0) first

  unsigned stack_top() const { return (status_word >> 11) & 7u; }
};

// From an fnstenv image (28 bytes: registers left zero) or an fnsave image
// (108 bytes).
X87State read_x87_state(std::span<const unsigned char> image);

// Throws std::logic_error naming `export_name` when `after` differs from
// `before` in the control word, the stack top, the tag word or one of the
// `depth` values on the stack (0..8), or holds an exception that its control
// word leaves unmasked: the host's next x87 instruction would trap on it.
void check_x87_preserved(std::string_view export_name, const X87State& before, const X87State& after,
                         std::size_t depth);

}  // namespace keepvault::test
