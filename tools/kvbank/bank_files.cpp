/*
 * Turns bank numbers into file names and file names back into numbers. A listing walks the
 * directory and hands the name of each regular file to the name parser, which cuts out the number
 * between stem and extension. That number counts only if writing it again gives the same text, so
 * two spellings cannot stand for one bank.
 */
#include "bank_files.h"

#include <algorithm>
#include <charconv>

namespace keepvault::tools {

std::string bank_key(int index) { return "Memory" + std::to_string(index); }

std::filesystem::path bank_file(const std::filesystem::path& data, std::int64_t bank) {
  return data / ("Keepvault" + std::to_string(bank) + ".ini");
}

std::optional<std::int64_t> parse_bank_number(std::string_view text) {
  std::int64_t bank = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bank);
  // The number must use up the whole text: "12x" stops at the x, and "", "+5" or a value past 64
  // bits gives an error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return bank;
}

std::optional<std::int64_t> bank_of_file_name(std::string_view name) {
  constexpr std::string_view stem = "Keepvault", extension = ".ini";
  if (!name.starts_with(stem) || !name.ends_with(extension)) return std::nullopt;
  // Stem and extension cannot overlap, so the name has at least 13 characters here and the length
  // cannot wrap below zero.
  const std::string_view number = name.substr(stem.size(), name.size() - stem.size() - extension.size());
  const std::optional<std::int64_t> bank = parse_bank_number(number);
  // Only the file name the plug-in writes for that number is its file.
  if (!bank || std::to_string(*bank) != number) return std::nullopt;
  return bank;
}

std::vector<std::int64_t> list_banks(const std::filesystem::path& data) {
  std::vector<std::int64_t> banks;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    if (!entry.is_regular_file()) continue;
    if (const auto bank = bank_of_file_name(entry.path().filename().string())) banks.push_back(*bank);
  }
  std::sort(banks.begin(), banks.end());
  return banks;
}

}  // namespace keepvault::tools
