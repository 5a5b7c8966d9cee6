/*
 * Reads a comma-separated text whose first word picks a rounding mode and whose other words each
 * unmask an exception. Both kinds of word go through one lookup over fixed tables, and the first
 * unknown word ends the parse with no value. No partly filled environment is returned.
 */
#include "fpu_option.h"

#include <array>
#include <utility>

namespace keepvault::tools {

namespace {

constexpr std::array<std::pair<std::string_view, ext80::RoundingMode>, 4> rounding_names{{
    {"nearest", ext80::RoundingMode::to_nearest},
    {"down", ext80::RoundingMode::downward},
    {"up", ext80::RoundingMode::upward},
    {"zero", ext80::RoundingMode::toward_zero},
}};

constexpr std::array<std::pair<std::string_view, ext80::FpConditions>, 6> condition_names{{
    {"invalid", ext80::fp_invalid},
    {"denormal", ext80::fp_denormal},
    {"zerodivide", ext80::fp_divide_by_zero},
    {"overflow", ext80::fp_overflow},
    {"underflow", ext80::fp_underflow},
    {"inexact", ext80::fp_inexact},
}};

// Names must match exactly, letter case and blanks included, and an empty word matches no entry.
template <class Table>
auto lookup(const Table& table, std::string_view name) -> std::optional<typename Table::value_type::second_type> {
  for (const auto& [key, value] : table) {
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ext80::FpEnvironment> parse_fpu_option(std::string_view text) {
  std::size_t comma = text.find(',');
  // With no comma the count is npos, so the whole text is the rounding word.
  const auto rounding = lookup(rounding_names, text.substr(0, comma));
  if (!rounding) return std::nullopt;
  ext80::FpEnvironment env{*rounding, 0};
  while (comma != std::string_view::npos) {
    // For "down,overflow,inexact" the first pass leaves "overflow,inexact" and the second
    // "inexact". "up," leaves an empty word, which is refused.
    text.remove_prefix(comma + 1);
    comma = text.find(',');
    const auto condition = lookup(condition_names, text.substr(0, comma));
    if (!condition) return std::nullopt;
    // Bits are added with OR, so order and repeats make no difference.
    env.unmasked = static_cast<ext80::FpConditions>(env.unmasked | *condition);
  }
  return env;
}

}  // namespace keepvault::tools
