// The value text against the C++ and C libraries' conversions on typical
// circuit values: FormatValue against std::to_chars(double, scientific, 17),
// ParseValue against strtold. Each iteration converts the whole mix.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <iterator>

#include "store/value_text.h"

namespace {

const double typical_values[] = {5, -2.5, 0.1, 3.3, 1e-6, 47000, 2.0 / 3.0, 1.23456789012346e15,
                                 4.7e-9, 1e-12, 220e3, -0.0033, 100, 1.5, 0.25, 12.6};

const char* const typical_texts[] = {"5",       "-2.5",  "0.1",    "3.3",    "1E-6", "47000",
                                     "0.666666666666667", "1.23456789012346E15", "4.7E-9", "1E-12",
                                     "220000",  "-0.0033", "100",  "1.5",    "0.25", "12.6"};

void FormatValueTypical(benchmark::State& state) {
  for (auto _ : state) {
    for (const double v : typical_values) benchmark::DoNotOptimize(keepvault::FormatValue(v, '.'));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(std::size(typical_values)));
}
BENCHMARK(FormatValueTypical);

void ToChars17Typical(benchmark::State& state) {
  char buffer[32];
  for (auto _ : state) {
    for (const double v : typical_values) {
      benchmark::DoNotOptimize(std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 17));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(std::size(typical_values)));
}
BENCHMARK(ToChars17Typical);

void ParseValueTypical(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* text : typical_texts) benchmark::DoNotOptimize(keepvault::ParseValue(text, '.'));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(std::size(typical_texts)));
}
BENCHMARK(ParseValueTypical);

void StrtoldTypical(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* text : typical_texts) benchmark::DoNotOptimize(std::strtold(text, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(std::size(typical_texts)));
}
BENCHMARK(StrtoldTypical);

// One value at a time, to see which ones cost most.
void FormatValueEach(benchmark::State& state) {
  const double v = typical_values[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(keepvault::FormatValue(v, '.'));
}
BENCHMARK(FormatValueEach)->DenseRange(0, std::size(typical_values) - 1);

void ToChars17Each(benchmark::State& state) {
  const double v = typical_values[state.range(0)];
  char buffer[32];
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 17));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(ToChars17Each)->DenseRange(0, std::size(typical_values) - 1);

void ParseValueEach(benchmark::State& state) {
  const char* text = typical_texts[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(keepvault::ParseValue(text, '.'));
}
BENCHMARK(ParseValueEach)->DenseRange(0, std::size(typical_texts) - 1);

void StrtoldEach(benchmark::State& state) {
  const char* text = typical_texts[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(std::strtold(text, nullptr));
}
BENCHMARK(StrtoldEach)->DenseRange(0, std::size(typical_texts) - 1);

}  // namespace
