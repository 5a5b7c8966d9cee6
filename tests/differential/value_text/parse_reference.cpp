/*
 * Turns a value text into a reference ext80 in two steps: a POSIX regular expression decides
 * whether the text has the form and splits it into groups, then the groups are written afresh as a
 * string for strtold. A text without the form, or one that overflows, gives no value. A regcomp
 * failure or a strtold that stops early ends the process instead.
 */
#include "parse_reference.h"

#include <regex.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace keepvault::differential {

static_assert(sizeof(long double) >= ext80_bytes, "needs the x87 extended long double");

namespace {

// The exponent's digits: leading zeros, then at most 4999, where a fourth
// digit may follow only three that are below 500.
constexpr const char* value_text_form =
    "^ *(-?INF|NAN|([-+]?)([0-9]*)([.,]([0-9]*))?([Ee]([-+]?)(0*([1-9][0-9]{0,2}|[1-4][0-9]{3})?))?) *$";

// The form's groups in the order of their "(", after the whole match.
enum Group : std::size_t {
  whole, core, sign, integer, separator, fraction, exponent, exponent_sign, exponent_digits, exponent_value,
  group_count
};

const regex_t& compiled_form() {
  static const regex_t form = [] {
    regex_t r;
    if (const int error = regcomp(&r, value_text_form, REG_EXTENDED); error != 0) {
      std::fprintf(stderr, "value text form: regcomp fails with %d\n", error);
      std::abort();
    }
    return r;
  }();
  return form;
}

}  // namespace

std::optional<std::string> strtold_input(std::string_view text) {
  // regexec reads up to the first NUL, so without this check "1", NUL, "x" would match as "1".
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string c_text(text);
  regmatch_t m[group_count];
  if (regexec(&compiled_form(), c_text.c_str(), group_count, m, 0) != 0) return std::nullopt;
  const auto group = [&](Group g) {
    // An optional group that took no part in the match has rm_so -1 and reads as empty.
    return m[g].rm_so < 0 ? std::string_view() : std::string_view(c_text).substr(
        static_cast<std::size_t>(m[g].rm_so), static_cast<std::size_t>(m[g].rm_eo - m[g].rm_so));
  };
  const std::string_view word = group(core);
  if (word == "INF" || word == "-INF" || word == "NAN") return std::string(word);
  // A mantissa of digits, or the separator, or both.
  if (group(integer).empty() && m[separator].rm_so < 0) return std::nullopt;
  std::string input(group(sign));
  // " -,5E+007 " becomes "-0.5e+0007"; the added zeros keep "." and "1E" readable, as "0.e0" and
  // "01.e0".
  input.append("0").append(group(integer)).append(".").append(group(fraction));
  input.append("e").append(group(exponent_sign)).append("0").append(group(exponent_digits));
  return input;
}

std::optional<ext80> reference_parse(std::string_view text) {
  const std::optional<std::string> input = strtold_input(text);
  if (!input) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long double value = std::strtold(input->c_str(), &end);
  if (end != input->c_str() + input->size()) {
    std::fprintf(stderr, "value text reference: strtold stops early in \"%s\"\n", input->c_str());
    std::abort();
  }
  // ERANGE alone may be an underflow, whose tiny or zero result stands, and infinity alone may
  // come from the word INF; both together mean overflow.
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &value, sizeof value);
  return load_ext80(bytes);
}

}  // namespace keepvault::differential
