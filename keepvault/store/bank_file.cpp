// LoadBank and SaveBank: the sixteen keys of a bank's file, one profile call
// each, converted in the floating-point environment of the host's thread.

#include "store/bank_file.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "ext80/from_double.h"
#include "ext80/to_double.h"
#include "ext80/to_int64.h"
#include "platform/platform.h"
#include "store/store_path.h"
#include "store/value_text.h"

namespace keepvault {

namespace {

constexpr std::size_t bank_values = 16;
constexpr std::size_t bank_number_element = 100;
constexpr char section[] = "Permanent";

constexpr PathConvention host_paths{platform::path_separator, platform::path_separator == '\\',
                                    platform::is_lead_byte};

// "Memory0" to "Memory15", NUL-terminated.
struct Key {
  char text[sizeof "Memory15"];
};

Key key_of(std::size_t index) {
  Key key{"Memory"};
  const auto digits = key.text + sizeof "Memory" - 1;
  *std::to_chars(digits, key.text + sizeof key.text - 1, index).ptr = '\0';
  return key;
}

// The bank's file path, or the condition that traps while the bank number is
// rounded to an integer (nothing is touched then).
struct BankPath {
  std::string path;
  FpConditions trapped;
};

BankPath bank_path(const StepVectors& vectors, FpEnvironment env) {
  const auto bank = ext80_to_int64(load_ext80(ext80_element(vectors.instance, bank_number_element)), env);
  const FpConditions trapped = trapping_condition(bank.raised, env);
  if (trapped != 0) return {{}, trapped};
  // Untrapped, an invalid bank number is the integer indefinite, -2^63.
  return {store_path(platform::executable_path(), bank.value, host_paths), 0};
}

}  // namespace

StoreFailure LoadBank(const StepVectors& vectors, FpEnvironment env) {
  const BankPath bank = bank_path(vectors, env);
  if (bank.trapped != 0) return {bank.trapped, {}};
  for (std::size_t i = 0; i < bank_values; ++i) {
    char text[platform::profile_value_capacity];
    const std::size_t length = platform::read_profile_string(section, key_of(i).text, text, bank.path.c_str());
    std::uint64_t double_bits = 0;  // +0.0: what a text without a number loads
    if (const auto value = ParseValue({text, length}, DecimalMark)) {
      const auto narrowed = ext80_to_double(*value, env);
      const FpConditions trapped = trapping_condition(narrowed.raised, env);
      if (trapped != 0) return {trapped, {}};
      double_bits = narrowed.value;
    }
    store_ext80(ext80_element(vectors.output, i), ext80_from_double(double_bits));
  }
  return {};
}

StoreFailure SaveBank(const StepVectors& vectors, FpEnvironment env) {
  BankPath bank = bank_path(vectors, env);
  if (bank.trapped != 0) return {bank.trapped, {}};
  for (std::size_t i = 0; i < bank_values; ++i) {
    const auto narrowed = ext80_to_double(load_ext80(ext80_element(vectors.input, i)), env);
    const FpConditions trapped = trapping_condition(narrowed.raised, env);
    if (trapped != 0) return {trapped, {}};
    const ValueText value = FormatValue(std::bit_cast<double>(narrowed.value), DecimalMark);
    char text[value_text_max + 1];
    std::memcpy(text, value.chars, value.size);
    text[value.size] = '\0';
    if (!platform::write_profile_string(section, key_of(i).text, text, bank.path.c_str())) {
      return {0, std::move(bank.path)};
    }
  }
  return {};
}

}  // namespace keepvault
