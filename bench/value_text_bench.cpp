// The value text beside the C++ and C libraries' conversions, kind by kind,
// one conversion per iteration (the time shown is per item):
//   Format/<kind>/...: FormatValue, std::to_chars(scientific, 14) (the same
//     15 significant digits) and std::to_chars(general, 15);
//   Parse/<kind>/...: ParseValue, strtold (x87 extended, as ParseValue) and
//     fast_float::from_chars to a double, on the same texts.
// Each kind is 4096 inputs made from a fixed seed, taken in turn so that the
// branch predictor cannot learn one input.
#include <benchmark/benchmark.h>
#include <fast_float/fast_float.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "value_text/value_text.h"

namespace {

constexpr std::size_t inputs_per_kind = 4096;  // a power of two: the index wraps by a mask

std::mt19937_64& generator() {
  static std::mt19937_64 rng(0xBE7C'4A11);
  return rng;
}

int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(generator()); }

std::string random_digits(int count) {
  std::string s(1, static_cast<char>('1' + uniform(0, 8)));
  while (static_cast<int>(s.size()) < count) s += static_cast<char>('0' + uniform(0, 9));
  return s;
}

// count significant digits times 10^exponent, as the nearest double.
double decimal_value(int count, int exponent) {
  return std::strtod((random_digits(count) + "E" + std::to_string(exponent)).c_str(), nullptr);
}

template <class Make>
std::vector<double> values(Make make) {
  std::vector<double> v(inputs_per_kind);
  for (double& x : v) x = make();
  return v;
}

// The kinds of value.
const std::vector<double> small_integers = values([] { return double(uniform(-99'999, 99'999)); });
// 1 to 3 digits from pico to kilo: 4.7E-9, 0.1, 220000, -3.3.
const std::vector<double> short_decimals =
    values([] { return (uniform(0, 3) == 0 ? -1 : 1) * decimal_value(uniform(1, 3), uniform(-14, 3)); });
// 15 significant digits, magnitudes 1E-15 to 1E15: results of arithmetic.
const std::vector<double> fifteen_digit = values([] { return decimal_value(15, uniform(-29, 1)); });
const std::vector<double> random_bits = values([] {
  double x;
  do x = std::bit_cast<double>(generator()());
  while (!std::isfinite(x));
  return x;
});

template <class Make>
std::vector<std::string> texts(Make make) {
  std::vector<std::string> t(inputs_per_kind);
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = make(i);
  return t;
}

std::vector<std::string> written(const std::vector<double>& v) {
  return texts([&](std::size_t i) { return std::string(keepvault::value_text::FormatValue(v[i], '.').view()); });
}

// The kinds of text.
const std::vector<std::string> small_integer_texts = written(small_integers);
const std::vector<std::string> short_decimal_texts = written(short_decimals);
const std::vector<std::string> fifteen_digit_texts = written(fifteen_digit);
const std::vector<std::string> random_bit_texts = written(random_bits);
// "%.16e" of random bit patterns: the 17 digits that identify a double.
const std::vector<std::string> seventeen_digit_texts = texts([](std::size_t i) {
  char s[40];
  std::snprintf(s, sizeof s, "%.16E", random_bits[i]);
  return std::string(s);
});
// 40 significant digits across the double range.
const std::vector<std::string> forty_digit_texts = texts([](std::size_t) {
  std::string digits = random_digits(40);
  return digits.substr(0, 1) + "." + digits.substr(1) + "E" + std::to_string(uniform(-300, 300));
});
// 15 digits with exponents beyond the double range, to the ends of the ext80's.
const std::vector<std::string> far_exponent_texts = texts([](std::size_t) {
  std::string digits = random_digits(15);
  const int exponent = (uniform(0, 1) == 0 ? -1 : 1) * uniform(400, 4900);
  return digits.substr(0, 1) + "." + digits.substr(1) + "E" + std::to_string(exponent);
});

void FormatValue(benchmark::State& state, const std::vector<double>* v) {
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(keepvault::value_text::FormatValue((*v)[i++ % inputs_per_kind], '.'));
}

void ToCharsScientific14(benchmark::State& state, const std::vector<double>* v) {
  char buffer[32];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        std::to_chars(buffer, buffer + sizeof buffer, (*v)[i++ % inputs_per_kind], std::chars_format::scientific, 14));
    benchmark::ClobberMemory();
  }
}

void ToCharsGeneral15(benchmark::State& state, const std::vector<double>* v) {
  char buffer[32];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        std::to_chars(buffer, buffer + sizeof buffer, (*v)[i++ % inputs_per_kind], std::chars_format::general, 15));
    benchmark::ClobberMemory();
  }
}

void ParseValue(benchmark::State& state, const std::vector<std::string>* t) {
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(keepvault::value_text::ParseValue((*t)[i++ % inputs_per_kind], '.'));
}

void Strtold(benchmark::State& state, const std::vector<std::string>* t) {
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(std::strtold((*t)[i++ % inputs_per_kind].c_str(), nullptr));
}

void FastFloat(benchmark::State& state, const std::vector<std::string>* t) {
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& text = (*t)[i++ % inputs_per_kind];
    double x;
    benchmark::DoNotOptimize(fast_float::from_chars(text.data(), text.data() + text.size(), x));
    benchmark::DoNotOptimize(x);
  }
}

#define KEEPVAULT_FORMAT_KIND(kind, values)                                                               \
  BENCHMARK_CAPTURE(FormatValue, kind, &values)->Name("Format/" #kind "/FormatValue");                    \
  BENCHMARK_CAPTURE(ToCharsScientific14, kind, &values)->Name("Format/" #kind "/to_chars_scientific_14"); \
  BENCHMARK_CAPTURE(ToCharsGeneral15, kind, &values)->Name("Format/" #kind "/to_chars_general_15")

#define KEEPVAULT_PARSE_KIND(kind, texts)                                          \
  BENCHMARK_CAPTURE(ParseValue, kind, &texts)->Name("Parse/" #kind "/ParseValue"); \
  BENCHMARK_CAPTURE(Strtold, kind, &texts)->Name("Parse/" #kind "/strtold");       \
  BENCHMARK_CAPTURE(FastFloat, kind, &texts)->Name("Parse/" #kind "/fast_float")

KEEPVAULT_FORMAT_KIND(SmallIntegers, small_integers);
KEEPVAULT_FORMAT_KIND(ShortDecimals, short_decimals);
KEEPVAULT_FORMAT_KIND(FifteenDigits, fifteen_digit);
KEEPVAULT_FORMAT_KIND(RandomBits, random_bits);

KEEPVAULT_PARSE_KIND(SmallIntegers, small_integer_texts);
KEEPVAULT_PARSE_KIND(ShortDecimals, short_decimal_texts);
KEEPVAULT_PARSE_KIND(FifteenDigits, fifteen_digit_texts);
KEEPVAULT_PARSE_KIND(RandomBits, random_bit_texts);
KEEPVAULT_PARSE_KIND(SeventeenDigits, seventeen_digit_texts);
KEEPVAULT_PARSE_KIND(FortyDigits, forty_digit_texts);
KEEPVAULT_PARSE_KIND(FarExponents, far_exponent_texts);

}  // namespace
