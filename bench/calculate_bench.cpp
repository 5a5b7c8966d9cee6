// The step without an edge, as the host calls it for every instance at every
// simulation step: through the shared library's export.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>

#include "keepvault/keepvault.h"

namespace {

constexpr std::size_t value_bytes = 10;

// 5.0 as the x87 holds it: a strobe that stays high.
void set_five(unsigned char* element) {
  const unsigned char five[value_bytes] = {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x01, 0x40};
  std::memcpy(element, five, value_bytes);
}

// The four steady states of the strobes (/WR and /RD low or high, now as at
// the step before), the usual ones: active-low strobes idle high.
void BM_CalculateSteady(benchmark::State& state) {
  std::array<unsigned char, 18 * value_bytes> input{};
  std::array<unsigned char, 16 * value_bytes> output{};
  std::array<unsigned char, 101 * value_bytes> instance{};
  const bool write_high = (state.range(0) & 1) != 0, read_high = (state.range(0) & 2) != 0;
  if (write_high) {
    set_five(&input[16 * value_bytes]);
    set_five(&instance[50 * value_bytes]);
  }
  if (read_high) {
    set_five(&input[17 * value_bytes]);
    set_five(&instance[51 * value_bytes]);
  }
  state.SetLabel(std::string(write_high ? "/WR high" : "/WR low") + (read_high ? ", /RD high" : ", /RD low"));
  for (auto _ : state) {
    Calculate(input.data(), output.data(), instance.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CalculateSteady)->DenseRange(0, 3);

// A strobe that moves between two high values at every step: no edge, but
// not the step that changes nothing.
void BM_CalculateMovingHigh(benchmark::State& state) {
  std::array<unsigned char, 18 * value_bytes> input{};
  std::array<unsigned char, 16 * value_bytes> output{};
  std::array<unsigned char, 101 * value_bytes> instance{};
  set_five(&input[16 * value_bytes]);
  set_five(&instance[50 * value_bytes]);
  for (auto _ : state) {
    input[16 * value_bytes] ^= 1;  // 5.0 and the next value above it
    Calculate(input.data(), output.data(), instance.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CalculateMovingHigh);

}  // namespace
