#pragma once
// The fast step of reading: the text's leading digits against a 128-bit
// power of five, in the manner of Eisel and Lemire, to the ext80's 64 bits.

#include <optional>

#include "store/nearest_ext80.h"
#include "store/value_text_grammar.h"

namespace keepvault {

// The place of the text's value from the product of its first 19
// significant digits (of a longer text: its first 38, and whether a nonzero
// digit follows them) and a power of five; no value where the product leaves
// the rounding open, for the exact path. Precondition: a nonzero number with
// 10^-4952 < value < 10^4933.
std::optional<Ext80Place> fast_ext80_place(const ScannedText& scanned);

}  // namespace keepvault
