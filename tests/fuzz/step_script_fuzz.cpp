// kvhost's step-script reader on any text, against the plug-in's own pins:
// a refusal names, in a message of its own, the first line that a reading of
// the script's first lines refuses; an accepted script holds only declared
// instances and pins, and reads back to itself from the text it writes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "keepvault/keepvault.h"
#include "kvhost/step_script.h"
#include "value_literal.h"

namespace {

using namespace keepvault::tools;

std::vector<std::string> pin_names(std::uint8_t count, void (*name_of)(std::uint8_t, unsigned char*)) {
  std::vector<std::string> names;
  for (std::uint8_t i = 0; i < count; ++i) {
    unsigned char name[256];
    name_of(i, name);
    names.emplace_back(reinterpret_cast<const char*>(name + 1), name[0]);
  }
  return names;
}

const std::vector<std::string> inputs = pin_names(NumInputs(), InputName);
const std::vector<std::string> outputs = pin_names(NumOutputs(), OutputName);

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "step script: %s\n", what.c_str());
  std::abort();
}

// The ScriptError's message, or none for a script that reads.
std::optional<std::string> refusal(std::string_view text) {
  try {
    parse_step_script(text, inputs, outputs);
    return std::nullopt;
  } catch (const ScriptError& e) {
    return std::string(e.what());
  }
}

// Lines 1 to count, as the reader splits them.
std::string_view first_lines(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < count && end != std::string_view::npos; ++i) {
    end = text.find('\n', i == 0 ? 0 : end + 1);
  }
  return text.substr(0, end);
}

// Whether message holds number as a number of its own, not inside a longer one.
bool names_number(std::string_view message, std::size_t number) {
  const std::string digits = std::to_string(number);
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t at = message.find(digits); at != std::string_view::npos; at = message.find(digits, at + 1)) {
    const std::size_t after = at + digits.size();
    if ((at == 0 || !is_digit(message[at - 1])) && (after == message.size() || !is_digit(message[after]))) {
      return true;
    }
  }
  return false;
}

void check_refusal(std::string_view text, const std::string& message) {
  if (message.empty()) fail("a refusal without a message");
  // A line's reading depends on the lines before it alone, so the refused
  // line is the first whose prefix of the script is refused.
  std::size_t good = 0, bad = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  while (bad - good > 1) {
    const std::size_t middle = good + (bad - good) / 2;
    (refusal(first_lines(text, middle)) ? bad : good) = middle;
  }
  const std::string line = std::to_string(bad);
  if (refusal(first_lines(text, bad)) != message) fail("\"" + message + "\" is not the refusal of line " + line);
  if (!names_number(message, bad)) fail("\"" + message + "\" does not name line " + line);
}

std::string target(const StepScript& script, const PinValue& v) {
  return script.instances.at(v.instance) + "." + v.pin;
}

// The script as text, each command on its own line, with every value exact.
std::string script_text(const StepScript& script) {
  std::vector<std::string> lines;
  if (script.instances != std::vector<std::string>{"main"}) {
    std::string declaration = "instance";
    for (const std::string& name : script.instances) declaration += " " + name;
    lines.push_back(declaration);
  }
  for (const ScriptCommand& command : script.commands) {
    const int line = std::visit([](const auto& c) { return c.line; }, command);
    if (line <= static_cast<int>(lines.size())) fail("line " + std::to_string(line) + " holds two commands");
    lines.resize(static_cast<std::size_t>(line - 1));
    std::string text;
    if (const auto* step = std::get_if<Step>(&command)) {
      text = "step";
      for (const PinValue& v : step->inputs) {
        const bool declared = std::find(inputs.begin(), inputs.end(), v.pin) != inputs.end();
        if (!declared && v.pin != bank_pin) fail("step sets " + v.pin);
        text += " " + target(script, v) + "=" + exact_literal(v.value);
      }
    } else {
      const auto& expectation = std::get<Expectation>(command);
      if (expectation.exact.size() != expectation.outputs.size()) fail("an exactness per output is missing");
      text = "expect";
      for (std::size_t i = 0; i < expectation.outputs.size(); ++i) {
        const PinValue& v = expectation.outputs[i];
        if (std::find(outputs.begin(), outputs.end(), v.pin) == outputs.end()) fail("expect checks " + v.pin);
        const std::string value = expectation.exact[i] ? raw_literal(v.value) : exact_literal(v.value);
        text += " " + target(script, v) + "=" + value;
      }
    }
    lines.push_back(text);
  }
  std::string joined;
  for (const std::string& line : lines) joined += line + "\n";
  return joined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  StepScript script;
  try {
    script = parse_step_script(text, inputs, outputs);
  } catch (const ScriptError& e) {
    check_refusal(text, e.what());
    return 0;
  }
  const std::string written = script_text(script);
  StepScript reread;
  try {
    reread = parse_step_script(written, inputs, outputs);
  } catch (const ScriptError& e) {
    fail("the written script is refused: " + std::string(e.what()) + "\n" + written);
  }
  if (script_text(reread) != written) fail("the written script reads differently:\n" + written);
  return 0;
}
