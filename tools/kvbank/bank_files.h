#pragma once
// The bank files of a Data directory, named as the plug-in names them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keepvault::tools {

inline constexpr const char* bank_section = "Permanent";
inline constexpr int bank_keys = 16;

// "Memory0" .. "Memory15".
std::string bank_key(int index);

// <data>/Keepvault<bank>.ini
std::filesystem::path bank_file(const std::filesystem::path& data, std::int64_t bank);

// The bank number a file name stands for: "Keepvault", the number in decimal
// without leading zeros or plus sign, ".ini".
std::optional<std::int64_t> bank_of_file_name(std::string_view name);

// A bank number as typed: decimal, optionally negative.
std::optional<std::int64_t> parse_bank_number(std::string_view text);

// The banks that have a file in data, in ascending order.
std::vector<std::int64_t> list_banks(const std::filesystem::path& data);

}  // namespace keepvault::tools
