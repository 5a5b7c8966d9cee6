#pragma once
// The value forms a user types for a pin or a bank key, and the texts the
// tools print for a value.

#include <optional>
#include <string>
#include <string_view>

#include "ext80/ext80.h"

namespace keepvault::tools {

// "raw:" followed by 20 hex digits, the 10 bytes from the sign-exponent down
// to the significand's last byte: any pattern, the unsupported ones included.
inline constexpr std::string_view raw_prefix = "raw:";

// The value as the processor holds it: long double is the x87 extended type
// on both of the tools' targets.
long double to_long_double(ext80::Ext80 v);

// The ext80 a text stands for: a raw pattern, or one of the forms C's strtold
// reads (decimal, hexadecimal float, inf, nan), rounded to nearest; a decimal
// number may have a comma for its point ("2,5"), as the bank files may. The
// whole text must be used; no value for anything else.
std::optional<ext80::Ext80> parse_value_literal(std::string_view text);

// The raw form of a value: "raw:" and its 20 hex digits.
std::string raw_literal(ext80::Ext80 v);

// The shortest text of the number the x87 reads v as (a pseudo-denormal as
// the normal of its value), or no value for NaNs and unsupported encodings.
std::optional<std::string> number_text(ext80::Ext80 v);

// The shortest text that parse_value_literal reads back to exactly these 10
// bytes: "nan" for the default quiet NaN, the raw form for other NaNs and the
// encodings the x87 does not support.
std::string exact_literal(ext80::Ext80 v);

// The shortest text of a double that parse_value_literal, narrowed to a double
// as a save narrows a pin, reads back to the same double.
std::string double_literal(double d);

// For people: double_literal when v is exactly a double (as every loaded
// output is), otherwise exact_literal.
std::string readable_literal(ext80::Ext80 v);

}  // namespace keepvault::tools
