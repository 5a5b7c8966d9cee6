// Makes N steps without an edge through the shared library's Calculate, in
// one of the four steady states of the strobes, for counting the instructions
// of one step under callgrind (the difference of two runs divided by the
// difference of their step counts).
// Usage: step_instruction_driver STEPS [low-low|high-low|low-high|high-high]
// (the levels of /WR and /RD, now and at the step before).

#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "keepvault/keepvault.h"

int main(int argc, char** argv) {
  constexpr std::size_t value_bytes = 10;
  const long steps = argc > 1 ? std::atol(argv[1]) : 1000;
  const std::string_view state = argc > 2 ? argv[2] : "low-low";
  std::array<unsigned char, 18 * value_bytes> input{};
  std::array<unsigned char, 16 * value_bytes> output{};
  std::array<unsigned char, 101 * value_bytes> instance{};
  // 5.0 as the x87 holds it: a strobe that stays high.
  const unsigned char five[value_bytes] = {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x01, 0x40};
  const bool write_high = state.starts_with("high"), read_high = state.ends_with("high");
  if (write_high) {
    std::memcpy(&input[16 * value_bytes], five, value_bytes);
    std::memcpy(&instance[50 * value_bytes], five, value_bytes);
  }
  if (read_high) {
    std::memcpy(&input[17 * value_bytes], five, value_bytes);
    std::memcpy(&instance[51 * value_bytes], five, value_bytes);
  }
  for (long i = 0; i < steps; ++i) Calculate(input.data(), output.data(), instance.data());
  return std::memcmp(&instance[50 * value_bytes], &input[16 * value_bytes], 2 * value_bytes) == 0 ? 0 : 1;
}
