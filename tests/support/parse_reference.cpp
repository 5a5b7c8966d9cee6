#include "tests/support/parse_reference.h"

#include <regex.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/long_double.h"

namespace keepvault::test {

namespace {

// A mantissa of digits, or the separator, or both; the exponent's digits:
// leading zeros, then at most 4999, where a fourth digit may follow only
// three that are below 500.
constexpr const char* value_text_form =
    "^ *(-?INF|NAN|[-+]?([0-9]+[.,]?|[0-9]*[.,])[0-9]*([Ee][-+]?0*([1-9][0-9]{0,2}|[1-4][0-9]{3})?)?) *$";

const regex_t& compiled_form() {
  static const regex_t form = [] {
    regex_t r;
    if (const int error = regcomp(&r, value_text_form, REG_EXTENDED | REG_NOSUB); error != 0) {
      std::fprintf(stderr, "value text form: regcomp fails with %d\n", error);
      std::abort();
    }
    return r;
  }();
  return form;
}

// What strtold reads whole to the value: spaces dropped, "." for the
// separator, a "0" before the mantissa and the exponent's digits (the form
// allows none); the words as they are.
std::string strtold_input(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  std::string input(text.substr(first, text.find_last_not_of(' ') - first + 1));
  if (input == "INF" || input == "-INF" || input == "NAN") return input;
  std::replace(input.begin(), input.end(), ',', '.');
  input.insert(input.find_first_not_of("+-"), "0");
  // Only the exponent can end in its letter or its sign.
  if (std::string_view("Ee+-").find(input.back()) != std::string_view::npos) input += '0';
  return input;
}

}  // namespace

bool has_value_text_form(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  return regexec(&compiled_form(), std::string(text).c_str(), 0, nullptr, 0) == 0;
}

std::optional<ext80::Ext80> reference_parse(std::string_view text) {
  const std::string input = strtold_input(text);
  char* end = nullptr;
  errno = 0;
  const long double value = std::strtold(input.c_str(), &end);
  if (end != input.c_str() + input.size()) {
    std::fprintf(stderr, "value text reference: strtold stops early in \"%s\"\n", input.c_str());
    std::abort();
  }
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  return ext(value);
}

}  // namespace keepvault::test
