// The step without an edge, as the host calls it for every instance at every
// simulation step: through the shared library's export.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

#include "keepvault/keepvault.h"

namespace {

constexpr std::size_t value_bytes = 10;

// 5.0 as the x87 holds it: a strobe that stays high.
void set_five(unsigned char* element) {
  const unsigned char five[value_bytes] = {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x01, 0x40};
  std::memcpy(element, five, value_bytes);
}

void BM_CalculateWithoutEdge(benchmark::State& state) {
  std::array<unsigned char, 18 * value_bytes> input{};
  std::array<unsigned char, 16 * value_bytes> output{};
  std::array<unsigned char, 101 * value_bytes> instance{};
  // Both strobes high now and before: no edge, the step only compares and copies.
  set_five(&input[16 * value_bytes]);
  set_five(&input[17 * value_bytes]);
  set_five(&instance[50 * value_bytes]);
  set_five(&instance[51 * value_bytes]);
  for (auto _ : state) {
    Calculate(input.data(), output.data(), instance.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CalculateWithoutEdge);

}  // namespace
