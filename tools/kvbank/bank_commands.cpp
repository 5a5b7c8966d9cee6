#include "bank_commands.h"

#include <array>
#include <bit>
#include <charconv>
#include <fstream>
#include <iostream>
#include <sstream>

#include "bank_files.h"
#include "csv.h"
#include "ext80/to_double.h"
#include "key_reading.h"
#include "store/bank_file.h"
#include "value_text/value_text.h"
#include "value_literal.h"

namespace keepvault::tools {

namespace {

// The sixteen keys of a bank, as the plug-in's load would see them.
struct BankReading {
  std::string path;
  std::array<KeyReading, bank_keys> keys;
};

BankReading read_bank(const std::filesystem::path& data, std::int64_t bank, char mark) {
  BankReading b{bank_file(data, bank).string(), {}};
  const std::optional<BankTexts> texts = read_bank_texts(b.path);
  for (std::size_t i = 0; i < bank_values; ++i) {
    b.keys[i] = read_bank_key(texts ? std::optional(texts->values[i]) : std::nullopt, mark);
  }
  return b;
}

// The text a save writes for a value: narrowed to a double, in the user's
// decimal separator.
ValueText save_text(ext80 value, char mark) {
  return FormatValue(std::bit_cast<double>(ext80_to_double(value, default_fp_environment).value), mark);
}

std::optional<int> parse_key_index(std::string_view text) {
  int index = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (error != std::errc() || end != text.data() + text.size() || index < 0 || index >= bank_keys) return std::nullopt;
  return index;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

int list_command(const BankCommandContext& c) {
  for (std::int64_t bank : list_banks(c.data)) c.out << bank << '\t' << bank_file(c.data, bank).string() << '\n';
  return exit_ok;
}

int show_command(const BankCommandContext& c, std::int64_t bank) {
  const BankReading b = read_bank(c.data, bank, c.mark);
  c.out << "bank " << bank << ": " << b.path << '\n';
  std::size_t width = 4;
  for (const KeyReading& k : b.keys) width = std::max(width, quoted(k.text).size());
  for (int i = 0; i < bank_keys; ++i) {
    const KeyReading& k = b.keys[static_cast<std::size_t>(i)];
    std::string line = bank_key(i);
    line.resize(10, ' ');
    std::string text = k.state == KeyState::missing || k.state == KeyState::no_file ? "-" : quoted(k.text);
    text.resize(width + 2, ' ');
    std::string loaded = double_literal(k.loaded);
    loaded.resize(24, ' ');
    line += text + loaded + std::string(describe(k.state));
    line.erase(line.find_last_not_of(' ') + 1);
    c.out << line << '\n';
  }
  return exit_ok;
}

int set_command(const BankCommandContext& c, std::int64_t bank, const std::vector<std::string>& assignments) {
  std::vector<std::pair<int, ext80>> writes;
  for (const std::string& a : assignments) {
    const std::size_t equals = a.find('=');
    const auto index = parse_key_index(std::string_view(a).substr(0, std::min(equals, a.size())));
    const auto value = equals == std::string::npos ? std::nullopt : parse_value_literal(std::string_view(a).substr(equals + 1));
    if (!index || !value) {
      c.err << "kvbank: \"" << a << "\" is not INDEX=VALUE (INDEX 0 to 15)\n";
      return exit_usage;
    }
    writes.emplace_back(*index, *value);
  }
  std::vector<ValueText> texts;
  std::vector<BankWrite> bank_writes;
  for (const auto& [index, value] : writes) texts.push_back(save_text(value, c.mark));
  for (std::size_t i = 0; i < writes.size(); ++i) {
    bank_writes.push_back({static_cast<std::size_t>(writes[i].first), texts[i].view()});
  }
  const std::string path = bank_file(c.data, bank).string();
  if (!write_bank_texts(path, bank_writes)) {
    c.err << "kvbank: cannot write " << path << '\n';
    return exit_problem;
  }
  return exit_ok;
}

int check_command(const BankCommandContext& c) {
  int problems = 0;
  for (std::int64_t bank : list_banks(c.data)) {
    const BankReading b = read_bank(c.data, bank, c.mark);
    for (int i = 0; i < bank_keys; ++i) {
      const KeyReading& k = b.keys[static_cast<std::size_t>(i)];
      if (!loads_as_zero_instead(k.state)) continue;
      ++problems;
      c.out << b.path << ' ' << bank_key(i) << ": " << describe(k.state);
      if (!k.text.empty()) c.out << " (" << quoted(k.text) << ')';
      c.out << '\n';
    }
  }
  c.out << problems << " key(s) load as 0.0 without holding zero\n";
  return problems == 0 ? exit_ok : exit_problem;
}

int export_command(const BankCommandContext& c, std::vector<std::int64_t> banks) {
  if (banks.empty()) banks = list_banks(c.data);
  c.out << "bank,index,value,text\n";
  for (std::int64_t bank : banks) {
    const BankReading b = read_bank(c.data, bank, c.mark);
    for (int i = 0; i < bank_keys; ++i) {
      const KeyReading& k = b.keys[static_cast<std::size_t>(i)];
      c.out << bank << ',' << i << ',' << double_literal(k.loaded) << ',' << csv_field(k.text) << '\n';
    }
  }
  return exit_ok;
}

int import_command(const BankCommandContext& c, std::istream& csv) {
  std::string line;
  int number = 0;
  while (std::getline(csv, line)) {
    ++number;
    if (line.ends_with('\r')) line.pop_back();
    if (line.empty()) continue;
    const auto fields = split_csv_line(line);
    if (number == 1 && fields && !fields->empty() && (*fields)[0] == "bank") continue;  // the header
    const auto bank = fields && fields->size() >= 3 ? parse_bank_number((*fields)[0]) : std::nullopt;
    const auto index = bank ? parse_key_index((*fields)[1]) : std::nullopt;
    const auto value = index ? parse_value_literal((*fields)[2]) : std::nullopt;
    if (!value) {
      c.err << "kvbank: line " << number << ": not BANK,INDEX,VALUE[,TEXT]\n";
      return exit_usage;
    }
    const std::string path = bank_file(c.data, *bank).string();
    const ValueText text = save_text(*value, c.mark);
    const BankWrite write{static_cast<std::size_t>(*index), text.view()};
    if (!write_bank_texts(path, std::span(&write, 1))) {
      c.err << "kvbank: line " << number << ": cannot write " << bank_key(*index) << " to " << path << '\n';
      return exit_problem;
    }
  }
  return exit_ok;
}

}  // namespace keepvault::tools
