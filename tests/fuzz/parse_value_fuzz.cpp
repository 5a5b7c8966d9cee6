// ParseValue on any text, against glibc's strtold through the differential
// tests' reference: the same ext80 bit for bit wherever ParseValue gives one,
// a value wherever strtold reads a finite one from a text of the value text's
// form no longer than a bank file holds, and none outside the form.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "differential/value_text/parse_reference.h"
#include "platform/platform.h"
#include "store/value_text.h"

namespace {

using keepvault::ext80;

// A longer text may go beyond the room of ParseValue's exact path, where it
// gives no value rather than an inexact one.
constexpr std::size_t bank_text_max = keepvault::platform::profile_value_capacity - 1;

std::string describe(const std::optional<ext80>& v) {
  if (!v) return "no value";
  char s[40];
  std::snprintf(s, sizeof s, "%04X %016llX", v->sign_exponent, static_cast<unsigned long long>(v->significand));
  return s;
}

[[noreturn]] void fail(std::string_view text, const char* what, const std::optional<ext80>& actual,
                       const std::optional<ext80>& expected) {
  std::fprintf(stderr, "ParseValue (%zu chars): %s: ParseValue gives %s, strtold %s\n", text.size(), what,
               describe(actual).c_str(), describe(expected).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Either mark a locale gives: each is one of the separators read anyway.
  const std::optional<ext80> actual = keepvault::ParseValue(text, '.');
  const std::optional<ext80> expected = keepvault::differential::reference_parse(text);
  if (keepvault::ParseValue(text, ',') != actual) fail(text, "the marks disagree", actual, expected);
  if (actual == expected) return 0;
  if (actual) {
    const bool in_form = keepvault::differential::strtold_input(text).has_value();
    fail(text, in_form ? "a different value" : "a value for a text outside the form", actual, expected);
  }
  if (text.size() <= bank_text_max) fail(text, "no value for a number strtold reads", actual, expected);
  return 0;
}
