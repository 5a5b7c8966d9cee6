/*
 * Carries out the bank commands on the files under c.data and returns an exit code. Showing,
 * checking and exporting go from read_bank_file through read_keys to the printed states and loaded
 * values. Setting and importing first gather all their input into BankEdits, one for each bank,
 * and then pass them to write_banks, the one place here that writes bank files. Bad input travels
 * as an InputError from the parsers up to these two commands, which add where it was given and
 * return exit_usage; file trouble is reported where it is met and gives exit_problem.
 */
#include "bank_commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "bank_directory.h"
#include "csv.h"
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

// For messages and tables only: quotes inside the text are not doubled, as csv_field does for CSV.
std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::array<KeyReading, store::bank_values> read_keys(const BankFile& file, char mark) {
  std::array<KeyReading, store::bank_values> keys;
  for (std::size_t i = 0; i < store::bank_values; ++i) {
    keys[i] = read_bank_key(file.texts ? std::optional(file.texts->values[i]) : std::nullopt, mark);
    // Only the state is replaced; the text and the loaded value stay as read_bank_key gave them.
    if (file.hidden_by_mark) keys[i].state = KeyState::hidden;
  }
  return keys;
}

void report_unreadable(const BankCommandContext& c, const BankFile& file) {
  c.err << "kvbank: cannot read " << file.path << ": " << file.unreadable << '\n';
}

// The whole text must be digits: "3x" leaves x unread, and a sign or a leading blank is an error
// because from_chars reads an unsigned type here. "07" is read as 7.
std::size_t parse_key_index(std::string_view text) {
  std::size_t index = store::bank_values;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (error != std::errc() || end != text.data() + text.size() || index >= store::bank_values) {
    throw InputError(in_quotes(text) + " is not a key index (0 to 15)");
  }
  return index;
}

// Turns a missing value into an InputError, so that the calling command can report it with its
// assignment or line.
ext80::Ext80 parse_value(std::string_view text) {
  const std::optional<ext80::Ext80> value = parse_value_literal(text);
  if (!value) throw InputError(in_quotes(text) + " is not a value");
  return *value;
}

// The keys that set or import writes into one bank, checked before anything
// is written.
struct BankEdit {
  std::int64_t bank;
  // An empty optional is a key that was not given, which write_banks treats differently from a
  // given 0.
  std::array<std::optional<ext80::Ext80>, store::bank_values> values{};
  std::array<std::string, store::bank_values> given_at{};  // where each was given, for a key given twice

  // A second value for a key is refused even if it equals the first, and the first is kept. The
  // assignments 0=1 and 0=2 end with "key 0 is given twice (first as 0=1)".
  void give(std::size_t index, ext80::Ext80 value, const std::string& where) {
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
  // files[b] is the state of the bank in edits[b]; the second loop relies on the two vectors
  // having the same order.
  std::vector<BankFile> files;
  for (const BankEdit& edit : edits) {
    files.push_back(read_bank_file(c.data, edit.bank));
    if (!files.back().unreadable.empty()) {
      report_unreadable(c, files.back());
      return exit_problem;
    }
  }
  // Each bank is saved on its own and nothing is rolled back: if the third write fails, the first
  // two banks keep their new values, which the message then says.
  for (std::size_t b = 0; b < edits.size(); ++b) {
    // Declared outside the inner loop because the writes are made from views of these texts, which
    // must still exist when write_bank_texts is called.
    std::array<value_text::ValueText, store::bank_values> texts;
    std::vector<store::BankWrite> writes;
    for (std::size_t i = 0; i < store::bank_values; ++i) {
      if (const auto& value = edits[b].values[i]) {
        texts[i] = store::saved_text(*value, ext80::default_fp_environment, c.mark).text;
      } else if (!files[b].exists()) {
        texts[i] = value_text::FormatValue(0.0, c.mark);
      } else {
        // A key that was not given, in a bank that has a file, is left out of the writes.
        continue;
      }
      writes.push_back({i, texts[i].view()});
    }
    if (!store::write_bank_texts(files[b].path, writes)) {
      c.err << "kvbank: cannot write " << files[b].path << ": " << unwritable_reason(files[b].path)
            << (b > 0 ? " (the banks before it are written)" : "") << '\n';
      return exit_problem;
    }
  }
  return exit_ok;
}

// The edit of a BANK,INDEX,VALUE[,TEXT] record into its bank's, in the
// order in which the banks first appear.
void add_record(std::vector<BankEdit>& edits, const std::vector<std::string>& fields, std::size_t line,
                char separator) {
  // The fourth field, the text column that an export writes, is accepted but not read; the value
  // comes from the third alone.
  if (fields.size() < 3 || fields.size() > 4) {
    const std::string s(1, separator);
    std::string message =
        std::to_string(fields.size()) + " field(s), not BANK" + s + "INDEX" + s + "VALUE[" + s + "TEXT]";
    // A field that holds another separator: a spreadsheet's of another
    // country, whose decimal commas may also have split the record.
    for (const std::string& field : fields) {
      // Split at ',', the record 1;0;2,5 gives the two fields "1;0;2" and "5", and a ';' found in
      // the first leads to the hint. A comma is never suggested, since under another separator it
      // may just be a decimal comma.
      const auto other = std::find_if(field.begin(), field.end(), [&](char f) {
        return f != separator && f != ',' && csv_separators.find(f) != std::string_view::npos;
      });
      if (other == field.end()) continue;
      message += std::string(" (fields are separated by '") + separator + "' here; --separator '" + *other +
                 "' reads this file)";
      break;
    }
    throw InputError(message);
  }
  const std::optional<std::int64_t> bank = parse_bank_number(fields[0]);
  if (!bank) throw InputError(in_quotes(fields[0]) + " is not a bank number");
  const std::size_t index = parse_key_index(fields[1]);
  const ext80::Ext80 value = parse_value(fields[2]);
  // Records of one bank need not be adjacent: they join the same edit, so the bank is written once
  // and a key repeated further down is noticed.
  auto edit = std::find_if(edits.begin(), edits.end(), [&](const BankEdit& e) { return e.bank == *bank; });
  if (edit == edits.end()) edit = edits.insert(edits.end(), BankEdit{*bank});
  edit->give(index, value, "on line " + std::to_string(line));
}

// Where an import's records begin, and the separator that its first lines
// name: a "sep=X" line, as a spreadsheet writes one, or the header's first
// field followed by it.
struct CsvLayout {
  char separator = ',';
  std::size_t records = 0;       // where the records begin in the text
  std::size_t lines_before = 0;  // the lines before them
};

// Looks only at the start of the text. After a "sep=" line the records begin behind it; a header
// merely names the separator and stays in the text for import_command to skip. With neither, the
// separator is a comma.
CsvLayout csv_layout(std::string_view csv) {
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF", sep = "sep=";
  CsvLayout layout;
  const std::size_t start = csv.starts_with(byte_order_mark) ? byte_order_mark.size() : 0;
  const std::string_view text = csv.substr(start);
  const auto separator_at = [&](std::size_t i) {
    return i < text.size() && csv_separators.find(text[i]) != std::string_view::npos;
  };
  if (text.starts_with(sep) && separator_at(sep.size())) {
    std::size_t end = sep.size() + 1;
    // The separator must be all that follows "sep=" on its line. For "sep=;" and a CR LF, end goes
    // from 5 to 7, so the records begin at 7, or at 10 after a byte order mark.
    if (end == text.size() || text[end] == '\r' || text[end] == '\n') {
      if (end < text.size() && text[end] == '\r') ++end;
      if (end < text.size() && text[end] == '\n') ++end;
      return {text[sep.size()], start + end, 1};
    }
  }
  for (const std::string_view header : {"bank", "\"bank\""}) {
    if (text.starts_with(header) && separator_at(header.size())) layout.separator = text[header.size()];
  }
  return layout;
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
  const std::array<KeyReading, store::bank_values> keys = read_keys(file, c.mark);
  c.out << "bank " << bank << ": " << file.path << '\n';
  // The width is that of the widest quoted text, at least 4, so padding never cuts one: with "2.5"
  // as the widest, 5 characters with its quotes, the column takes 7.
  std::size_t width = 4;
  for (const KeyReading& k : keys) width = std::max(width, in_quotes(k.text).size());
  for (std::size_t i = 0; i < store::bank_values; ++i) {
    const KeyReading& k = keys[i];
    std::string line(store::bank_keys[i]);
    line.resize(10, ' ');
    // A dash means that there is no text to show, which keeps it apart from an empty text, printed
    // as "".
    std::string text = k.state == KeyState::missing || k.state == KeyState::no_file || k.state == KeyState::hidden
                           ? "-"
                           : in_quotes(k.text);
    text.resize(width + 2, ' ');
    std::string loaded = double_literal(k.loaded);
    loaded.resize(24, ' ');
    line += text + loaded + std::string(describe(k.state));
    line.erase(line.find_last_not_of(' ') + 1);
    c.out << line << '\n';
  }
  return exit_ok;
}

// All assignments are parsed before write_banks is called, so one bad assignment leaves the bank's
// file untouched.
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
      // The total counts keys, not files: one unreadable bank and two bad keys elsewhere make 18.
      problems += store::bank_values;
      c.out << file.path << ": cannot read: " << file.unreadable << "; every key loads as 0.0\n";
      continue;
    }
    // Handled before the keys are read, so that the file gets one line instead of one for each
    // key.
    if (file.hidden_by_mark) {
      problems += store::bank_values;
      c.out << file.path
            << ": the UTF-8 byte order mark before the section header hides the section, as Windows reads the"
               " file; every key loads as 0.0 (the next save removes the mark)\n";
      continue;
    }
    const std::array<KeyReading, store::bank_values> keys = read_keys(file, c.mark);
    for (std::size_t i = 0; i < store::bank_values; ++i) {
      const KeyReading& k = keys[i];
      if (!loads_as_zero_instead(k.state)) continue;
      ++problems;
      c.out << file.path << ' ' << store::bank_keys[i] << ": " << describe(k.state);
      if (!k.text.empty()) c.out << " (" << in_quotes(k.text) << ')';
      c.out << '\n';
    }
  }
  c.out << problems << " key(s) load as 0.0 without holding zero\n";
  return problems == 0 ? exit_ok : exit_problem;
}

int export_command(const BankCommandContext& c, std::vector<std::int64_t> given) {
  const std::vector<std::int64_t> banks = given.empty() ? list_banks(c.data) : given;
  // Every bank before any line: an export that fails gives no CSV at all.
  std::vector<std::pair<std::int64_t, std::array<KeyReading, store::bank_values>>> readings;
  for (std::int64_t bank : banks) {
    const BankFile file = read_bank_file(c.data, bank);
    if (!file.unreadable.empty()) {
      report_unreadable(c, file);
      return exit_problem;
    }
    // Its sixteen zeros would import as a bank that was never saved.
    if (!file.exists()) {
      c.err << "kvbank: bank " << bank << " has no file (" << file.path << "): not exported\n";
      continue;
    }
    readings.emplace_back(bank, read_keys(file, c.mark));
  }
  // Fails only when banks were named and none has a file; if some have one, those are exported and
  // the result is exit_ok. With no banks named and none found, the CSV is just its header.
  if (readings.empty() && !given.empty()) return exit_problem;
  const char s = c.separator.value_or(',');
  c.out << "bank" << s << "index" << s << "value" << s << "text\n";
  for (const auto& [bank, keys] : readings) {
    for (std::size_t i = 0; i < store::bank_values; ++i) {
      // Between commas a point, as before and as tools read it; between the
      // fields of a spreadsheet that separates them otherwise, the user's
      // decimal separator, as that spreadsheet reads numbers.
      std::string value = double_literal(keys[i].loaded);
      // With ';' between fields and ',' as the mark, 2.5 is written as 2,5 and needs no quotes;
      // csv_field adds them if the mark is itself the separator.
      if (s != ',') std::replace(value.begin(), value.end(), '.', c.mark);
      c.out << bank << s << i << s << csv_field(value, s) << s << csv_field(keys[i].text, s) << '\n';
    }
  }
  return exit_ok;
}

int import_command(const BankCommandContext& c, const std::string& name, std::string_view csv) {
  const CsvLayout layout = csv_layout(csv);
  // A separator given by the user wins over the one the file names, but a "sep=" line is still
  // skipped.
  const char separator = c.separator.value_or(layout.separator);
  std::vector<BankEdit> edits;
  CsvReader reader(csv.substr(layout.records), separator);
  for (bool first = true; !reader.at_end(); first = false) {
    const std::size_t line = reader.line() + layout.lines_before;
    try {
      const std::optional<std::vector<std::string>> fields = reader.next();
      if (!fields) throw InputError("a quoted field is not closed");
      if (fields->size() == 1 && fields->front().empty()) continue;  // an empty line
      // The reader has already removed any quotes, so this matches both header forms that
      // csv_layout knows. Only the very first record can be the header.
      if (first && fields->front() == "bank") continue;              // the header
      add_record(edits, *fields, line, separator);
    } catch (const InputError& e) {
      c.err << "kvbank: " << name << ':' << line << ": " << e.what() << '\n';
      return exit_usage;
    }
  }
  // Reached only when every record was accepted, so a mistake on the last line still leaves all
  // banks unwritten.
  return write_banks(c, edits);
}

}  // namespace keepvault::tools
