// ParseValue on any text, against glibc's strtold through the reference that
// the differential tests also hold it to: the same ext80 bit for bit wherever
// ParseValue gives one, a value wherever strtold reads a finite one from a
// text of the value text's form no longer than a bank file holds, and none
// outside the form.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "profile/profile_text.h"
#include "tests/support/hex_text.h"
#include "tests/support/parse_reference.h"
#include "value_text/value_text.h"

namespace {

using keepvault::ext80::Ext80;
using keepvault::test::ext80_hex;

// A longer text may go beyond the room of ParseValue's exact path, where it
// gives no value rather than an inexact one.
constexpr std::size_t bank_text_max = keepvault::profile::value_text_capacity;

[[noreturn]] void fail(std::string_view text, const char* what, const std::optional<Ext80>& actual,
                       const std::optional<Ext80>& expected) {
  std::fprintf(stderr, "ParseValue (%zu chars): %s: ParseValue gives %s, strtold %s\n", text.size(), what,
               ext80_hex(actual).c_str(), ext80_hex(expected).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keepvault::test;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Either mark a locale gives: each is one of the separators read anyway.
  const std::optional<Ext80> actual = keepvault::value_text::ParseValue(text, '.');
  const bool in_form = has_value_text_form(text);
  const std::optional<Ext80> expected = in_form ? reference_parse(text) : std::nullopt;
  if (keepvault::value_text::ParseValue(text, ',') != actual) fail(text, "the marks disagree", actual, expected);
  if (actual == expected) return 0;
  if (actual) fail(text, in_form ? "a different value" : "a value for a text outside the form", actual, expected);
  if (text.size() <= bank_text_max) fail(text, "no value for a number strtold reads", actual, expected);
  return 0;
}
