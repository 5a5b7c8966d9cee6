#pragma once
// The two store calls a step makes: a bank's sixteen values between the pins
// and the bank's file, the whole bank in one reading or one replace of the
// file, nothing cached.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ext80/ext80.h"
#include "ext80/fp_environment.h"
#include "profile/profile_text.h"
#include "store/bank_names.h"
#include "value_text/value_text.h"

namespace keepvault::store {

// The vectors of the Calculate call that makes a store call.
struct StepVectors {
  const unsigned char* input;     // InputVector: W0..W15 at elements 0..15
  unsigned char* output;          // OutputVector: R0..R15 at elements 0..15
  const unsigned char* instance;  // InstanceVector: BankNumber at element 100
};

// Why a store call ended before its work was done; nothing when it was done.
struct StoreFailure {
  ext80::FpConditions trapped = 0;  // the floating-point condition that trapped, or 0
  bool unwritable = false;          // the bank file could not be written
  std::string unwritable_path;      // its full path (empty only when it could not be built)
  bool failed() const { return trapped != 0 || unwritable; }
  static StoreFailure trap(ext80::FpConditions condition) { return {condition, false, {}}; }
  static StoreFailure unwritten(std::string path) { return {0, true, std::move(path)}; }
};

// Reads the bank's file once and loads its sixteen keys onto OutputVector
// elements 0..15, in order, each stored before the next is converted. A text
// that holds no number, and every key of a file that cannot be read, loads
// 0.0. `mark` is the decimal separator (DecimalMark).
StoreFailure LoadBank(const StepVectors& vectors, ext80::FpEnvironment env, char mark);

// Converts InputVector elements 0..15 to their texts, then writes the texts
// of the keys before the first one whose conversion traps into the bank's
// file, in one replace of the whole file. A save that cannot be written
// changes nothing.
StoreFailure SaveBank(const StepVectors& vectors, ext80::FpEnvironment env, char mark);

// The text that a save writes for a value: the value narrowed to a double in
// the environment `env`, then formatted with the decimal separator `mark`;
// with the conditions that the narrowing raised, for the caller to trap.
struct SavedText {
  value_text::ValueText text;
  ext80::FpConditions raised;
};
SavedText saved_text(ext80::Ext80 value, ext80::FpEnvironment env, char mark);

// A number read from a bank file, narrowed to the double a load gives its
// output, in the environment `env`. One that the text of the largest doubles
// stands for ("1.79769313486232E308", the largest and the three doubles below
// it written with 15 digits) comes back as the largest double of its sign,
// rounded (inexact) but without the overflow that it would raise.
ext80::Converted<std::uint64_t> loaded_double(ext80::Ext80 value, ext80::FpEnvironment env);

// The largest bank file read or replaced: a bank file is a few hundred bytes,
// one edited by hand with 100,000 other keys 1.8 MB; one larger than this is
// none that anyone wrote, and reading it would hold up the step.
inline constexpr std::uint64_t bank_file_size_max = 64 * 1024 * 1024;

// The texts of a bank's sixteen keys, from one reading of its file.
struct BankTexts {
  std::string text;                                   // the file's bank section (all of a UTF-16 file)
  std::array<profile::KeyValue, bank_values> values;  // Memory0..Memory15, into text
};

// The bank file's texts; none when there is no file that can be read (no
// Data directory, no file, no regular file, one larger than
// bank_file_size_max, or too little memory).
std::optional<BankTexts> read_bank_texts(const std::string& path);

struct BankWrite {
  std::size_t index;  // the key Memory<index>
  std::string_view text;
};

// Writes the texts into the bank file in one replace of the whole file, as
// the profile service would edit it key by key; a file that already holds
// every text is left in place (and flushed). False when the file cannot be
// written (one larger than bank_file_size_max, or one that the texts would
// make larger, included); it then stays as it was. Precondition: each index
// below bank_values, once.
bool write_bank_texts(const std::string& path, std::span<const BankWrite> writes);

}  // namespace keepvault::store
