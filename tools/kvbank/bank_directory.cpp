#include "bank_directory.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "store/bank_names.h"

namespace keepvault::tools {

namespace fs = std::filesystem;

namespace {

// Why the store could not read the file at path, or the empty text when
// there is none: the store says only that it could not.
std::string unreadable_reason(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return {};
  if (error) return error.message();
  if (fs::is_directory(status)) return std::make_error_code(std::errc::is_a_directory).message();
  if (!fs::is_regular_file(status)) return "not a regular file";
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::generic_category().message(errno != 0 ? errno : EIO);
  std::fclose(file);
  // Opened now, though not when the store tried: changed meanwhile, or too
  // little memory to read it.
  return "cannot be read";
}

}  // namespace

std::string bank_file_in(const fs::path& data, std::int64_t bank) { return (data / bank_file_name(bank)).string(); }

std::optional<std::int64_t> parse_bank_number(std::string_view text) {
  std::int64_t bank = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bank);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return bank;
}

std::vector<std::int64_t> list_banks(const fs::path& data) {
  std::vector<std::int64_t> banks;
  for (const auto& entry : fs::directory_iterator(data)) {
    if (const auto bank = bank_of_file_name(entry.path().filename().string())) banks.push_back(*bank);
  }
  std::sort(banks.begin(), banks.end());
  return banks;
}

BankFile read_bank_file(const fs::path& data, std::int64_t bank) {
  BankFile file{bank_file_in(data, bank), {}, {}};
  file.texts = read_bank_texts(file.path);
  if (!file.texts) file.unreadable = unreadable_reason(file.path);
  return file;
}

}  // namespace keepvault::tools
