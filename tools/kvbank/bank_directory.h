#pragma once
// The banks of a Data directory, named and read as the plug-in names and
// reads them (store/bank_names.h, store/bank_file.h).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/bank_file.h"

namespace keepvault::tools {

// <data>/Keepvault<bank>.ini
std::string bank_file_in(const std::filesystem::path& data, std::int64_t bank);

// A bank number as typed: decimal, optionally negative.
std::optional<std::int64_t> parse_bank_number(std::string_view text);

// The banks that have an entry of their file's name in data, in ascending
// order: a file, or whatever else stands at the path the plug-in would use.
std::vector<std::int64_t> list_banks(const std::filesystem::path& data);

// A bank's file as a load reads it.
struct BankFile {
  std::string path;
  std::optional<store::BankTexts> texts;  // none: no file, or one that cannot be read
  std::string unreadable;                 // why it cannot be read, in the system's words;
                                          // empty when it was read or there is none
  bool hidden_by_mark = false;            // a UTF-8 byte order mark hides the bank's section
  bool exists() const { return texts || !unreadable.empty(); }
};

// Why the store cannot replace the bank file at path, in the system's words,
// found again after the store failed (it says only that it could not): what
// stands at the path, the file opened for writing, and a copy of its size
// written beside it and removed.
std::string unwritable_reason(const std::string& path);

BankFile read_bank_file(const std::filesystem::path& data, std::int64_t bank);

}  // namespace keepvault::tools
