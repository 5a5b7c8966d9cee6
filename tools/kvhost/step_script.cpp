/*
 * Turns the text of a step script into a StepScript, checked against the plug-in's pin names.
 * parse_step_script feeds the lines in order to one Parser, which drops the comment, splits the
 * rest into words and acts on the first; finish hands over the result. Instances must be declared
 * before the first command, and without a declaration one named main stands in. The first bad line
 * ends the parse with a ScriptError that carries its number.
 */
#include "step_script.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <optional>

#include "value_literal.h"

namespace keepvault::tools {

namespace {

// Splits at spaces and tabs only; there is no quoting, so a value cannot hold a blank. The words
// are views into the line and live no longer than the script's text.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t", i);
    if (start == std::string_view::npos) break;
    std::size_t end = line.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    i = end;
  }
  return words;
}

// A '.' is refused because it separates the instance from the pin in an assignment. The casts are
// needed: the ctype functions are undefined for a negative char.
bool is_identifier(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; });
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class Parser {
 public:
  Parser(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs)
      : inputs_(inputs), outputs_(outputs) {}

  void line(int number, std::string_view text) {
    number_ = number;
    // The cut comes before the split into words, so '#' ends the line even inside a word: step
    // A=1#x sets A to 1.
    if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) text = text.substr(0, hash);
    const std::vector<std::string_view> words = words_of(text);
    if (words.empty()) return;
    const std::string_view command = words.front();
    const std::vector<std::string_view> rest(words.begin() + 1, words.end());
    if (command == "instance") {
      declare(rest);
    } else if (command == "step") {
      // A step without assignments is allowed; it calculates every instance with the pins as they
      // are.
      script_.commands.emplace_back(Step{number, assignments(rest, inputs_, true)});
    } else if (command == "expect") {
      if (rest.empty()) fail({"expect needs at least one OUTPUT=VALUE"});
      Expectation e{number, assignments(rest, outputs_, false), {}};
      // assignments has already refused any word without '=' and keeps the words' order, so
      // exact[k] belongs to outputs[k].
      for (std::string_view word : rest) {
        e.exact.push_back(word.substr(word.find('=') + 1).starts_with(raw_prefix));
      }
      script_.commands.emplace_back(std::move(e));
    } else {
      fail({"unknown command \"", command, "\" (instance, step, expect)"});
    }
  }

  // To be called once, after the last line, since it moves the script out of the parser.
  StepScript finish() {
    if (script_.instances.empty()) script_.instances.push_back("main");
    return std::move(script_);
  }

 private:
  // The message from its pieces. (Joining them with operator+ on a literal
  // trips a false -Wrestrict of GCC 12 at -O3.)
  [[noreturn]] void fail(std::initializer_list<std::string_view> pieces) const {
    std::string what;
    for (std::string_view piece : pieces) what.append(piece);
    throw ScriptError(number_, what);
  }

  void declare(const std::vector<std::string_view>& names) {
    // By then a command may already have brought main into being as the default instance.
    if (!script_.commands.empty()) fail({"instances are declared before the first step"});
    if (names.empty()) fail({"instance needs a name"});
    for (std::string_view name : names) {
      if (!is_identifier(name)) fail({"\"", name, "\" is no instance name"});
      if (contains(script_.instances, name)) fail({"instance ", name, " is declared twice"});
      script_.instances.emplace_back(name);
    }
  }

  // With nothing declared, main is added on its first use. Once the script declares instances,
  // main is as unknown as any other name it left out.
  std::size_t instance_index(std::string_view name) {
    if (script_.instances.empty() && name == "main") script_.instances.push_back("main");
    const auto found = std::find(script_.instances.begin(), script_.instances.end(), name);
    if (found == script_.instances.end()) fail({"no instance ", name});
    return static_cast<std::size_t>(found - script_.instances.begin());
  }

  // [INSTANCE.]PIN=VALUE; without an instance, the first one.
  std::vector<PinValue> assignments(const std::vector<std::string_view>& words, const std::vector<std::string>& pins,
                                    bool bank_allowed) {
    std::vector<PinValue> values;
    for (std::string_view word : words) {
      const std::size_t equals = word.find('=');
      if (equals == std::string_view::npos) fail({"\"", word, "\" is not PIN=VALUE"});
      std::string_view target = word.substr(0, equals);
      const std::string_view value_text = word.substr(equals + 1);
      // This view stays valid through instance_index below, which adds to the list only while it
      // is empty, and then the view is of the literal.
      std::string_view instance =
          script_.instances.empty() ? std::string_view("main") : std::string_view(script_.instances.front());
      // A pin name may hold '.' only if the plug-in declares it so.
      if (const std::size_t dot = target.find('.'); dot != std::string_view::npos && !contains(pins, target)) {
        // Only the first dot splits: b.Q1 is pin Q1 of instance b, and b.x.y is pin x.y of b.
        instance = target.substr(0, dot);
        target = target.substr(dot + 1);
      }
      // expect bank=3 is refused, unless the plug-in declares an output of that name.
      const bool is_bank = bank_allowed && target == bank_pin;
      if (!is_bank && !contains(pins, target)) {
        fail({"the plug-in has no ", bank_allowed ? "input" : "output", " pin \"", target, "\""});
      }
      const std::optional<ext80::Ext80> value = parse_value_literal(value_text);
      if (!value) fail({"\"", value_text, "\" is not a value"});
      values.push_back({instance_index(instance), std::string(target), *value});
    }
    return values;
  }

  const std::vector<std::string>& inputs_;
  const std::vector<std::string>& outputs_;
  StepScript script_;
  int number_ = 0;
};

}  // namespace

StepScript parse_step_script(std::string_view text, const std::vector<std::string>& input_names,
                             const std::vector<std::string>& output_names) {
  Parser parser(input_names, output_names);
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Otherwise the '\r' of a CRLF line would stick to its last word.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Blank and comment lines are counted too, so the number is the one an editor shows.
    parser.line(++number, line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parser.finish();
}

}  // namespace keepvault::tools
