#pragma once
// kvbank's commands over one Data directory. Each returns the exit status.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keepvault::tools {

inline constexpr int exit_ok = 0;
// check found keys that load as 0.0; a bank file cannot be read or written;
// the output was lost
inline constexpr int exit_problem = 1;
inline constexpr int exit_usage = 2;  // bad arguments or input: nothing was written

struct BankCommandContext {
  std::filesystem::path data;
  char mark;  // the decimal separator, the user's as the plug-in takes it
  std::ostream& out;
  std::ostream& err;
  // The CSV field separator given; none: export writes ',', import finds it
  // in the CSV (a "sep=" line or the header) or takes ','.
  std::optional<char> separator = std::nullopt;
};

// The field separators kvbank reads and writes: those of spreadsheets.
inline constexpr std::string_view csv_separators = ",;\t|";

int list_command(const BankCommandContext& c);
int show_command(const BankCommandContext& c, std::int64_t bank);
// assignments: "i=VALUE", i from 0 to 15, VALUE as kvhost reads pin values.
int set_command(const BankCommandContext& c, std::int64_t bank, const std::vector<std::string>& assignments);
int check_command(const BankCommandContext& c);
// No banks given: every bank of the directory. A bank given that has no file
// is named on standard error and exports nothing; none exported is exit 1.
// The value column has a decimal point, or with a separator other than ','
// the user's decimal separator.
int export_command(const BankCommandContext& c, std::vector<std::int64_t> banks);
// csv: the whole text of an export's form; name: how messages call it.
int import_command(const BankCommandContext& c, const std::string& name, std::string_view csv);

}  // namespace keepvault::tools
