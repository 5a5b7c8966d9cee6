#include "fpu_option.h"

#include <array>
#include <utility>

namespace keepvault::tools {

namespace {

constexpr std::array<std::pair<std::string_view, RoundingMode>, 4> rounding_names{{
    {"nearest", RoundingMode::to_nearest},
    {"down", RoundingMode::downward},
    {"up", RoundingMode::upward},
    {"zero", RoundingMode::toward_zero},
}};

constexpr std::array<std::pair<std::string_view, FpConditions>, 6> condition_names{{
    {"invalid", fp_invalid},
    {"denormal", fp_denormal},
    {"zerodivide", fp_divide_by_zero},
    {"overflow", fp_overflow},
    {"underflow", fp_underflow},
    {"inexact", fp_inexact},
}};

template <class Table>
auto lookup(const Table& table, std::string_view name) -> std::optional<typename Table::value_type::second_type> {
  for (const auto& [key, value] : table) {
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<FpEnvironment> parse_fpu_option(std::string_view text) {
  std::size_t comma = text.find(',');
  const auto rounding = lookup(rounding_names, text.substr(0, comma));
  if (!rounding) return std::nullopt;
  FpEnvironment env{*rounding, 0};
  while (comma != std::string_view::npos) {
    text.remove_prefix(comma + 1);
    comma = text.find(',');
    const auto condition = lookup(condition_names, text.substr(0, comma));
    if (!condition) return std::nullopt;
    env.unmasked = static_cast<FpConditions>(env.unmasked | *condition);
  }
  return env;
}

}  // namespace keepvault::tools
