#include "bank_commands.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "bank_directory.h"
#include "csv.h"
#include "ext80/to_double.h"
#include "key_reading.h"
#include "store/bank_file.h"
#include "store/bank_names.h"
#include "value_literal.h"
#include "value_text/value_text.h"

namespace keepvault::tools {

namespace {

// Input that names no bank, key or value: the message says what.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::array<KeyReading, bank_values> read_keys(const BankFile& file, char mark) {
  std::array<KeyReading, bank_values> keys;
  for (std::size_t i = 0; i < bank_values; ++i) {
    keys[i] = read_bank_key(file.texts ? std::optional(file.texts->values[i]) : std::nullopt, mark);
  }
  return keys;
}

void report_unreadable(const BankCommandContext& c, const BankFile& file) {
  c.err << "kvbank: cannot read " << file.path << ": " << file.unreadable << '\n';
}

// The text a save writes for a value: narrowed to a double, in the user's
// decimal separator.
ValueText save_text(ext80 value, char mark) {
  return FormatValue(std::bit_cast<double>(ext80_to_double(value, default_fp_environment).value), mark);
}

std::size_t parse_key_index(std::string_view text) {
  std::size_t index = bank_values;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (error != std::errc() || end != text.data() + text.size() || index >= bank_values) {
    throw InputError(in_quotes(text) + " is not a key index (0 to 15)");
  }
  return index;
}

ext80 parse_value(std::string_view text) {
  const std::optional<ext80> value = parse_value_literal(text);
  if (!value) throw InputError(in_quotes(text) + " is not a value");
  return *value;
}

// The keys that set or import writes into one bank, checked before anything
// is written.
struct BankEdit {
  std::int64_t bank;
  std::array<std::optional<ext80>, bank_values> values{};
  std::array<std::string, bank_values> given_at{};  // where each was given, for a key given twice

  void give(std::size_t index, ext80 value, const std::string& where) {
    if (values[index]) {
      throw InputError("bank " + std::to_string(bank) + " key " + std::to_string(index) + " is given twice (first " +
                       given_at[index] + ")");
    }
    values[index] = value;
    given_at[index] = where;
  }
};

// Each bank in one whole-bank save through the store, once every file has
// been read: a file that cannot be read stops them all. A bank that has no
// file yet gets all sixteen keys, as a save writes them: 0 for those not
// given.
int write_banks(const BankCommandContext& c, const std::vector<BankEdit>& edits) {
  if (!std::filesystem::is_directory(c.data)) {
    c.err << "kvbank: no Data directory " << c.data.string() << '\n';
    return exit_problem;
  }
  std::vector<BankFile> files;
  for (const BankEdit& edit : edits) {
    files.push_back(read_bank_file(c.data, edit.bank));
    if (!files.back().unreadable.empty()) {
      report_unreadable(c, files.back());
      return exit_problem;
    }
  }
  for (std::size_t b = 0; b < edits.size(); ++b) {
    std::array<ValueText, bank_values> texts;
    std::vector<BankWrite> writes;
    for (std::size_t i = 0; i < bank_values; ++i) {
      if (const auto& value = edits[b].values[i]) {
        texts[i] = save_text(*value, c.mark);
      } else if (!files[b].exists()) {
        texts[i] = FormatValue(0.0, c.mark);
      } else {
        continue;
      }
      writes.push_back({i, texts[i].view()});
    }
    if (!write_bank_texts(files[b].path, writes)) {
      c.err << "kvbank: cannot write " << files[b].path << (b > 0 ? " (the banks before it are written)" : "") << '\n';
      return exit_problem;
    }
  }
  return exit_ok;
}

// The edit of a BANK,INDEX,VALUE[,TEXT] record into its bank's, in the
// order in which the banks first appear.
void add_record(std::vector<BankEdit>& edits, const std::vector<std::string>& fields, std::size_t line) {
  if (fields.size() < 3 || fields.size() > 4) {
    throw InputError(std::to_string(fields.size()) + " field(s), not BANK,INDEX,VALUE[,TEXT]");
  }
  const std::optional<std::int64_t> bank = parse_bank_number(fields[0]);
  if (!bank) throw InputError(in_quotes(fields[0]) + " is not a bank number");
  const std::size_t index = parse_key_index(fields[1]);
  const ext80 value = parse_value(fields[2]);
  auto edit = std::find_if(edits.begin(), edits.end(), [&](const BankEdit& e) { return e.bank == *bank; });
  if (edit == edits.end()) edit = edits.insert(edits.end(), BankEdit{*bank});
  edit->give(index, value, "on line " + std::to_string(line));
}

}  // namespace

int list_command(const BankCommandContext& c) {
  for (std::int64_t bank : list_banks(c.data)) c.out << bank << '\t' << bank_file_in(c.data, bank) << '\n';
  return exit_ok;
}

int show_command(const BankCommandContext& c, std::int64_t bank) {
  const BankFile file = read_bank_file(c.data, bank);
  if (!file.unreadable.empty()) {
    report_unreadable(c, file);
    return exit_problem;
  }
  const std::array<KeyReading, bank_values> keys = read_keys(file, c.mark);
  c.out << "bank " << bank << ": " << file.path << '\n';
  std::size_t width = 4;
  for (const KeyReading& k : keys) width = std::max(width, in_quotes(k.text).size());
  for (std::size_t i = 0; i < bank_values; ++i) {
    const KeyReading& k = keys[i];
    std::string line(bank_keys[i]);
    line.resize(10, ' ');
    std::string text = k.state == KeyState::missing || k.state == KeyState::no_file ? "-" : in_quotes(k.text);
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
  BankEdit edit{bank};
  for (const std::string& a : assignments) {
    try {
      const std::size_t equals = a.find('=');
      if (equals == std::string::npos) throw InputError("not INDEX=VALUE");
      const std::string_view assignment(a);
      const std::size_t index = parse_key_index(assignment.substr(0, equals));
      edit.give(index, parse_value(assignment.substr(equals + 1)), "as " + a);
    } catch (const InputError& e) {
      c.err << "kvbank: " << a << ": " << e.what() << '\n';
      return exit_usage;
    }
  }
  return write_banks(c, {edit});
}

int check_command(const BankCommandContext& c) {
  std::size_t problems = 0;
  for (std::int64_t bank : list_banks(c.data)) {
    const BankFile file = read_bank_file(c.data, bank);
    if (!file.unreadable.empty()) {
      problems += bank_values;
      c.out << file.path << ": cannot read: " << file.unreadable << "; every key loads as 0.0\n";
      continue;
    }
    const std::array<KeyReading, bank_values> keys = read_keys(file, c.mark);
    for (std::size_t i = 0; i < bank_values; ++i) {
      const KeyReading& k = keys[i];
      if (!loads_as_zero_instead(k.state)) continue;
      ++problems;
      c.out << file.path << ' ' << bank_keys[i] << ": " << describe(k.state);
      if (!k.text.empty()) c.out << " (" << in_quotes(k.text) << ')';
      c.out << '\n';
    }
  }
  c.out << problems << " key(s) load as 0.0 without holding zero\n";
  return problems == 0 ? exit_ok : exit_problem;
}

int export_command(const BankCommandContext& c, std::vector<std::int64_t> banks) {
  if (banks.empty()) banks = list_banks(c.data);
  // Every bank before any line: an export that fails gives no CSV at all.
  std::vector<std::array<KeyReading, bank_values>> readings;
  for (std::int64_t bank : banks) {
    const BankFile file = read_bank_file(c.data, bank);
    if (!file.unreadable.empty()) {
      report_unreadable(c, file);
      return exit_problem;
    }
    readings.push_back(read_keys(file, c.mark));
  }
  c.out << "bank,index,value,text\n";
  for (std::size_t b = 0; b < banks.size(); ++b) {
    for (std::size_t i = 0; i < bank_values; ++i) {
      const KeyReading& k = readings[b][i];
      c.out << banks[b] << ',' << i << ',' << double_literal(k.loaded) << ',' << csv_field(k.text) << '\n';
    }
  }
  return exit_ok;
}

int import_command(const BankCommandContext& c, const std::string& name, std::string_view csv) {
  std::vector<BankEdit> edits;
  CsvReader reader(csv);
  for (bool first = true; !reader.at_end(); first = false) {
    const std::size_t line = reader.line();
    try {
      const std::optional<std::vector<std::string>> fields = reader.next();
      if (!fields) throw InputError("a quoted field is not closed");
      if (fields->size() == 1 && fields->front().empty()) continue;  // an empty line
      if (first && fields->front() == "bank") continue;              // the header
      add_record(edits, *fields, line);
    } catch (const InputError& e) {
      c.err << "kvbank: " << name << ':' << line << ": " << e.what() << '\n';
      return exit_usage;
    }
  }
  return write_banks(c, edits);
}

}  // namespace keepvault::tools
