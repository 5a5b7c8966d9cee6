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

// How the host writes a value into its vector: as a copy of its bytes (an
// 8-byte and a 2-byte store), or from the x87 with fstp, as a host that
// computes its pin values in long double does.
enum HostWrite { copy_bytes, x87_store };

void host_write(unsigned char* element, const unsigned char* value, HostWrite how) {
  if (how == x87_store) {
    asm volatile("fldt %1\n\tfstpt %0"
                 : "=m"(*reinterpret_cast<unsigned char(*)[value_bytes]>(element))
                 : "m"(*reinterpret_cast<const unsigned char(*)[value_bytes]>(value)));
  } else {
    std::memcpy(element, value, value_bytes);
  }
}

const char* host_write_label(HostWrite how) { return how == x87_store ? "x87 store" : "byte copy"; }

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

// Both strobes high and steady, with the host writing them again just before
// each call, as a host that fills the input vector at every step does
// (range: how it writes them).
void BM_CalculateSteadyRewritten(benchmark::State& state) {
  std::array<unsigned char, 18 * value_bytes> input{};
  std::array<unsigned char, 16 * value_bytes> output{};
  std::array<unsigned char, 101 * value_bytes> instance{};
  const auto how = static_cast<HostWrite>(state.range(0));
  unsigned char five[value_bytes];
  set_five(five);
  set_five(&input[16 * value_bytes]);
  set_five(&input[17 * value_bytes]);
  set_five(&instance[50 * value_bytes]);
  set_five(&instance[51 * value_bytes]);
  state.SetLabel(std::string("/WR and /RD high, ") + host_write_label(how));
  for (auto _ : state) {
    host_write(&input[16 * value_bytes], five, how);
    host_write(&input[17 * value_bytes], five, how);
    Calculate(input.data(), output.data(), instance.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CalculateSteadyRewritten)->DenseRange(0, 1);

// The host's writes alone, without the call: the part of the rows above and
// below that is the host's (first range: how it writes; second: one value,
// as when a strobe moves, or both strobes).
void BM_CalculateHostWritesOnly(benchmark::State& state) {
  std::array<unsigned char, 18 * value_bytes> input{};
  const auto how = static_cast<HostWrite>(state.range(0));
  const bool both = state.range(1) == 2;
  unsigned char five[value_bytes];
  set_five(five);
  state.SetLabel(std::string("no call, ") + (both ? "two values, " : "one value, ") + host_write_label(how));
  for (auto _ : state) {
    host_write(&input[17 * value_bytes], five, how);
    if (both) host_write(&input[16 * value_bytes], five, how);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CalculateHostWritesOnly)->ArgsProduct({{copy_bytes, x87_store}, {1, 2}});

// A strobe that moves between two high values at every step: no edge, but
// not the step that changes nothing. The host writes the whole value, as it
// does each input at each step (first range: 0 moves /WR, 1 moves /RD; 2
// moves /WR by its exponent, so that the compares of the first word match;
// second: how the host writes it).
void BM_CalculateMovingHigh(benchmark::State& state) {
  std::array<unsigned char, 18 * value_bytes> input{};
  std::array<unsigned char, 16 * value_bytes> output{};
  std::array<unsigned char, 101 * value_bytes> instance{};
  const std::size_t strobe = state.range(0) == 1 ? 17 : 16;
  std::array<unsigned char, value_bytes> values[2];
  set_five(values[0].data());
  set_five(values[1].data());
  if (state.range(0) == 2) {
    values[1][8] = 0x02;  // 10.0
  } else {
    values[1][0] = 1;  // the next value above 5.0
  }
  set_five(&input[16 * value_bytes]);
  set_five(&input[17 * value_bytes]);
  set_five(&instance[50 * value_bytes]);
  set_five(&instance[51 * value_bytes]);
  const auto how = static_cast<HostWrite>(state.range(1));
  state.SetLabel(std::string(state.range(0) == 0   ? "/WR moves"
                             : state.range(0) == 1 ? "/RD moves"
                                                   : "/WR's exponent moves") +
                 ", " + host_write_label(how));
  std::size_t step = 0;
  for (auto _ : state) {
    host_write(&input[strobe * value_bytes], values[++step & 1].data(), how);
    Calculate(input.data(), output.data(), instance.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CalculateMovingHigh)->ArgsProduct({{0, 1, 2}, {copy_bytes, x87_store}});

// A strobe that moves between two low values (1.0 and the next value above)
// while the other stays high: the step must ask both levels of the moving
// strobe, the dearer case (range: 0 moves /WR, 1 moves /RD).
void BM_CalculateMovingLow(benchmark::State& state) {
  std::array<unsigned char, 18 * value_bytes> input{};
  std::array<unsigned char, 16 * value_bytes> output{};
  std::array<unsigned char, 101 * value_bytes> instance{};
  const bool read = state.range(0) == 1;
  const std::size_t strobe = read ? 17 : 16, other = read ? 16 : 17;
  const std::size_t kept = read ? 51 : 50, kept_other = read ? 50 : 51;
  std::array<unsigned char, value_bytes> values[2] = {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F},
                                                      {1, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}};
  std::memcpy(&input[strobe * value_bytes], values[0].data(), value_bytes);
  std::memcpy(&instance[kept * value_bytes], values[0].data(), value_bytes);
  set_five(&input[other * value_bytes]);
  set_five(&instance[kept_other * value_bytes]);
  state.SetLabel(read ? "/RD moves low, byte copy" : "/WR moves low, byte copy");
  std::size_t step = 0;
  for (auto _ : state) {
    std::memcpy(&input[strobe * value_bytes], values[++step & 1].data(), value_bytes);
    Calculate(input.data(), output.data(), instance.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CalculateMovingLow)->DenseRange(0, 1);

// The same moves with inputs that the host wrote well before the call: two
// input vectors taken in turn, so that only the step's own loads and stores
// are timed.
void BM_CalculateMovingHighPrepared(benchmark::State& state) {
  std::array<unsigned char, 18 * value_bytes> inputs[2]{};
  std::array<unsigned char, 16 * value_bytes> output{};
  std::array<unsigned char, 101 * value_bytes> instance{};
  for (auto& input : inputs) {
    set_five(&input[16 * value_bytes]);
    set_five(&input[17 * value_bytes]);
  }
  const std::size_t strobe = state.range(0) == 1 ? 17 : 16;
  if (state.range(0) == 2) {
    inputs[1][strobe * value_bytes + 8] = 0x02;  // 10.0
  } else {
    inputs[1][strobe * value_bytes] = 1;  // the next value above 5.0
  }
  set_five(&instance[50 * value_bytes]);
  set_five(&instance[51 * value_bytes]);
  state.SetLabel(state.range(0) == 0 ? "/WR moves" : state.range(0) == 1 ? "/RD moves" : "/WR's exponent moves");
  std::size_t step = 0;
  for (auto _ : state) {
    Calculate(inputs[++step & 1].data(), output.data(), instance.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CalculateMovingHighPrepared)->DenseRange(0, 2);

}  // namespace
