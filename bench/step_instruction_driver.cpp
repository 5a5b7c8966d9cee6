// Makes N edge-free steps through the shared library's Calculate, for
// counting the instructions of one step under callgrind (the difference of
// two runs divided by the difference of their step counts).

#include <array>
#include <cstdlib>
#include <cstring>

#include "keepvault/keepvault.h"

int main(int argc, char** argv) {
  constexpr std::size_t value_bytes = 10;
  const long steps = argc > 1 ? std::atol(argv[1]) : 1000;
  std::array<unsigned char, 18 * value_bytes> input{};
  std::array<unsigned char, 16 * value_bytes> output{};
  std::array<unsigned char, 101 * value_bytes> instance{};
  // /WR and /RD low now and before (all zero): no edge.
  for (long i = 0; i < steps; ++i) Calculate(input.data(), output.data(), instance.data());
  return instance[50 * value_bytes] == 0 ? 0 : 1;
}
