#pragma once
// The names of a bank's file: its file name in both directions, its section
// and its sixteen keys. The one place they are spelled.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace keepvault::store {

inline constexpr std::size_t bank_values = 16;

inline constexpr std::string_view bank_data_directory = "Data";
inline constexpr std::string_view bank_section = "Permanent";
inline constexpr std::array<std::string_view, bank_values> bank_keys = {
    "Memory0", "Memory1", "Memory2",  "Memory3",  "Memory4",  "Memory5",  "Memory6",  "Memory7",
    "Memory8", "Memory9", "Memory10", "Memory11", "Memory12", "Memory13", "Memory14", "Memory15"};

namespace bank_file_name_parts {
inline constexpr std::string_view stem = "Keepvault";
inline constexpr std::string_view extension = ".ini";
// "-9223372036854775808": the longest decimal int64.
inline constexpr std::size_t number_max = std::numeric_limits<std::int64_t>::digits10 + 2;
}  // namespace bank_file_name_parts

// "Keepvault<bank>.ini": the number in decimal, "-" when negative, no plus
// sign and no leading zeros.
inline std::string bank_file_name(std::int64_t bank) {
  using namespace bank_file_name_parts;
  char digits[number_max];
  const auto end = std::to_chars(digits, digits + sizeof digits, bank).ptr;
  std::string name;
  name.reserve(stem.size() + static_cast<std::size_t>(end - digits) + extension.size());
  return name.append(stem).append(digits, end).append(extension);
}

// The bank that a file name stands for: only the name bank_file_name gives.
inline std::optional<std::int64_t> bank_of_file_name(std::string_view name) {
  using namespace bank_file_name_parts;
  if (!name.starts_with(stem) || !name.ends_with(extension)) return std::nullopt;
  const std::string_view number = name.substr(stem.size(), name.size() - stem.size() - extension.size());
  std::int64_t bank = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), bank);
  if (error != std::errc() || end != number.data() + number.size() || bank_file_name(bank) != name) {
    return std::nullopt;
  }
  return bank;
}

}  // namespace keepvault::store
