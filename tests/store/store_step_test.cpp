// The store and the step through the built plug-in, as a host drives it: the
// same cases against the native library and the Win32 DLL under Wine.

#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "tests/store/machine.h"
#include "tests/store/store_harness.h"
#include "tests/store/store_round_trip.h"

namespace keepvault::test {
namespace {

constexpr long double infinity = std::numeric_limits<long double>::infinity();

// --- Save and load ---------------------------------------------------------

TEST(StoreRoundTrip, SavedFileAndLoadedValues) {
  DataDirectory data;
  Vectors v;
  set_round_trip_inputs(v);
  ASSERT_EQ(describe(save(v, 3)), "returned");
  std::vector<std::string> texts;
  for (const auto& c : round_trip_cases) texts.push_back(c.text);
  // Compares the whole file, so an extra key, another order or a different line ending fails as
  // well as a wrong value.
  EXPECT_EQ(read_file(DataDirectory::bank_file("3")), bank_file_text(texts))
      << "a new file: the section, then the sixteen keys in order";

  Vectors reader;
  // None of the sixteen cases loads as 9, so an output the load skips shows up as a mismatch.
  reader.fill_outputs(ext(9.0L));
  ASSERT_EQ(describe(load(reader, 3)), "returned");
  EXPECT_EQ(round_trip_mismatches(reader), "");
}

// Covers both directions: the child saves bank 11 for this process to load, then this process
// saves bank 12 for the child. Two banks are used so that the child's load cannot succeed on the
// file of the first half.
TEST(StoreRoundTrip, AcrossHostProcesses) {
  DataDirectory data;
  ASSERT_EQ(run_test_program({"--store-child", "save", "11"}), 0) << "the second host's save";
  Vectors reader;
  ASSERT_EQ(describe(load(reader, 11)), "returned");
  EXPECT_EQ(round_trip_mismatches(reader), "") << "values saved by another process";

  Vectors writer;
  set_round_trip_inputs(writer);
  ASSERT_EQ(describe(save(writer, 12)), "returned");
  EXPECT_EQ(run_test_program({"--store-child", "load", "12"}), 0) << "a later host loads this one's save";
}

TEST(StoreRoundTrip, TwoInstancesShareABank) {
  DataDirectory data;
  Vectors first, second;
  // The other inputs stay zero bytes, which is +0, and are saved too. That is why output 0 of the
  // second instance goes from 9 to 0 below.
  first.set_input(4, ext(42.0L));
  ASSERT_EQ(describe(save(first, 7)), "returned");
  second.fill_outputs(ext(9.0L));
  ASSERT_EQ(describe(load(second, 7)), "returned");
  EXPECT_EQ(second.output_at(4), ext(42.0L));
  EXPECT_EQ(second.output_at(0), ext(0.0L));
}

// --- Without a Data directory ---------------------------------------------

TEST(StoreWithoutData, LoadGivesPositiveZeroAndCreatesNothing) {
  DataDirectory data(false);
  Vectors v;
  // A start value of -9 tells a zero the load wrote from an output it never touched. The load
  // tests further down use it for the same reason.
  v.fill_outputs(ext(-9.0L));
  ASSERT_EQ(describe(load(v, 3)), "returned");
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(v.output_at(i), ext(0.0L)) << key(i);
  EXPECT_FALSE(DataDirectory::exists());
}

TEST(StoreWithoutData, SaveFailsAtTheFirstKeyNamingTheFullPath) {
  DataDirectory data(false);
  Vectors v;
  // The negative number also checks that the sign becomes part of the file name.
  const CallOutcome outcome = save(v, -12);
  const std::string path = DataDirectory::bank_file("-12");
  EXPECT_EQ(outcome.kind, CallOutcome::Kind::write_failed) << describe(outcome);
  EXPECT_EQ(outcome.message, expected_message(path));
  EXPECT_EQ(outcome.path, path);
  EXPECT_FALSE(DataDirectory::exists());
  // With 5 kept and /WR still low, the next step sees the same falling edge again; StepFailure
  // below relies on this.
  EXPECT_EQ(v.instance_at(Vectors::previous_write), ext(5.0L)) << "a failed step keeps the previous level";
}

// --- Loading texts ---------------------------------------------------------

struct LoadTextCase {
  std::optional<std::string> text;  // Memory7's value; none: no such key
  long double expected;             // R7 after the load
  const char* why;
};

// Texts that are no number load 0 and the call still returns normally. The last text is 3 + 2044 =
// 2047 characters, followed by an x as the 2048th: were the x seen, the text would be no number
// and load 0 instead of 2.5.
const LoadTextCase load_text_cases[] = {
    {std::nullopt, 0.0L, "a missing key loads 0"},
    {"", 0.0L, "an empty value loads 0"},
    {"abc", 0.0L, "not a number"},
    {"1.2.3", 0.0L, "two decimal marks"},
    {"0x10", 0.0L, "no hexadecimal form"},
    {"2,5", 2.5L, "a file written under the decimal comma reads under the point"},
    {"+.5", 0.5L, "sign and fraction only"},
    {"1E-400", 0.0L, "below the double range: zero"},
    {"2.5" + std::string(2044, '0') + "x", 2.5L, "only the first 2047 characters are seen"},
};

TEST(StoreLoad, EachTextLoadsOntoItsOwnOutputOnly) {
  for (const LoadTextCase& c : load_text_cases) {
    SCOPED_TRACE(c.why);
    // Made inside the loop, so each case starts with an empty directory and its file is gone
    // before the next one.
    DataDirectory data;
    // Memory7=8 in a foreign section is a decoy: a lookup that ignored sections would load 8 where
    // the key is missing from Permanent.
    std::string file = "[Other]\r\nMemory7=8\r\n[Permanent]\r\n";
    for (std::size_t i = 0; i < 16; ++i) {
      // Neighbouring keys hold i + 1, so the values differ from key to key and a value landing on
      // the wrong output is noticed: output 6 must be 7 and output 8 must be 9.
      if (i != 7)
        file += key(i) + "=" + std::to_string(i + 1) + "\r\n";
      else if (c.text)
        file += key(i) + "=" + *c.text + "\r\n";
    }
    write_file(DataDirectory::bank_file("1"), file);
    Vectors v;
    v.fill_outputs(ext(-9.0L));
    EXPECT_EQ(describe(load(v, 1)), "returned");
    for (std::size_t i = 0; i < 16; ++i) {
      const ext80::Ext80 expected = i == 7 ? ext(c.expected) : ext(static_cast<long double>(i + 1));
      EXPECT_EQ(v.output_at(i), expected) << key(i);
    }
  }
}

// --- Saving into an existing file -----------------------------------------

TEST(StoreSave, ChangesTheSixteenKeysAndNothingElse) {
  DataDirectory data;
  // Memory0 under Other must not be taken for the key in Permanent, Extra is a key the save does
  // not own, and Tail makes the end of the section differ from the end of the file, so that keys
  // appended in the wrong place are noticed.
  write_file(DataDirectory::bank_file("2"),
             "[Other]\r\nMemory0=keep\r\n[Permanent]\r\nExtra=1\r\nMemory3=old\r\n[Tail]\r\nx=y\r\n");
  Vectors v;
  for (std::size_t i = 0; i < 16; ++i) v.set_input(i, ext(static_cast<long double>(i)));
  ASSERT_EQ(describe(save(v, 2)), "returned");
  std::string expected = "[Other]\r\nMemory0=keep\r\n[Permanent]\r\nExtra=1\r\nMemory3=3\r\n";
  // Memory3 is the section's last key here, so the fifteen missing keys follow it in the order 0,
  // 1, 2, 4 and so on up to 15, still ahead of Tail.
  for (std::size_t i = 0; i < 16; ++i) {
    if (i != 3) expected += key(i) + "=" + std::to_string(i) + "\r\n";
  }
  expected += "[Tail]\r\nx=y\r\n";
  EXPECT_EQ(read_file(DataDirectory::bank_file("2")), expected)
      << "a present key is replaced in place, missing ones follow the section's last key";
}

// A save of the texts the file holds already replaces nothing and flushes
// nothing: the file keeps its time (and, being the same file, its bytes).
TEST(StoreSave, AnEqualSaveLeavesTheFileAlone) {
  DataDirectory data;
  const std::string path = DataDirectory::bank_file("2");
  write_file(path, "; a hand-made comment\r\n" + bank_file_text(repeated("7")));
  // Set back a year so that a rewrite shows in the time however coarse the file system's clock is.
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  const auto long_ago = std::filesystem::last_write_time(path);  // as the file system keeps it
  Vectors v;
  for (std::size_t i = 0; i < 16; ++i) v.set_input(i, ext(7.0L));
  ASSERT_EQ(describe(save(v, 2)), "returned");
  EXPECT_EQ(std::filesystem::last_write_time(path), long_ago);
  EXPECT_EQ(read_file(path), "; a hand-made comment\r\n" + bank_file_text(repeated("7")));
  // The counterpart of the check above: one differing key out of sixteen is enough to replace the
  // file, which also shows that the time does move when the file is written.
  v.set_input(3, ext(8.0L));
  ASSERT_EQ(describe(save(v, 2)), "returned");
  EXPECT_NE(std::filesystem::last_write_time(path), long_ago) << "a save that changes a key replaces the file";
}

// --- The bank number -------------------------------------------------------

struct BankCase {
  ext80::Ext80 bank;
  std::uint16_t cw;
  std::string file;          // the only file in Data afterwards; empty: none
  ext80::FpConditions trap;  // the condition that ends the call, or 0
  const char* why;
};

// The rounding cases pick numbers for which the mode matters: 2.7 rounds down to 2 where nearest
// would give 3. 2^62 + 1 needs 63 significant bits, so a detour through double would end in 904
// and not 905. A masked invalid conversion gives the indefinite integer, which is -2^63, so those
// cases name the same file as the bank number -2^63 itself.
const BankCase bank_cases[] = {
    {ext(2.5L), cw_default, "Keepvault2.ini", 0, "a tie goes to the even integer"},
    {ext(3.5L), cw_default, "Keepvault4.ini", 0, "a tie goes to the even integer"},
    {ext(-0.5L), cw_default, "Keepvault0.ini", 0, "-0 is written 0"},
    {ext(-1.5L), cw_default, "Keepvault-2.ini", 0, "negative tie"},
    {ext(7.49L), cw_default, "Keepvault7.ini", 0, "nearest"},
    {ext(2.7L), cw_downward, "Keepvault2.ini", 0, "the control word's rounding: down"},
    {ext(2.1L), cw_upward, "Keepvault3.ini", 0, "the control word's rounding: up"},
    {ext(-2.7L), cw_toward_zero, "Keepvault-2.ini", 0, "the control word's rounding: toward zero"},
    {ext(0x1p62L + 1), cw_default, "Keepvault4611686018427387905.ini", 0, "all 64 bits, no narrowing to double"},
    {ext(-0x1p63L), cw_default, "Keepvault-9223372036854775808.ini", 0, "the smallest int64 itself"},
    {ext(0x1p63L), cw_default, "Keepvault-9223372036854775808.ini", 0, "beyond int64, masked: the indefinite"},
    {nan_with_payload, cw_default, "Keepvault-9223372036854775808.ini", 0, "NaN, masked: the indefinite"},
    {ext(infinity), cw_default, "Keepvault-9223372036854775808.ini", 0, "infinity, masked"},
    {nan_with_payload, cw_trap_invalid, "", ext80::fp_invalid, "NaN, trapped: nothing touched"},
    {ext(0x1p63L), cw_trap_invalid, "", ext80::fp_invalid, "beyond int64, trapped"},
    {ext(2.5L), cw_trap_inexact, "", ext80::fp_inexact, "a rounded bank number under a trapped inexact result"},
};

TEST(StoreBankNumber, SelectsTheFileOrFailsBeforeTouchingIt) {
  for (const BankCase& c : bank_cases) {
    DataDirectory data;
    Vectors v;
    v.set_instance(Vectors::bank, c.bank);
    v.arm(ext(0.0L), ext(5.0L));  // a save
    // The bank number is converted under the caller's control word, so the step gets c.cw and not
    // the default.
    const CallOutcome saved = step(v, c.cw);
    EXPECT_EQ(saved.kind, c.trap ? CallOutcome::Kind::fp_trap : CallOutcome::Kind::returned)
        << c.why << ": " << describe(saved);
    EXPECT_EQ(saved.condition, c.trap) << c.why;
    // Listing the directory, rather than looking for one name, also catches a file created under a
    // wrong number or before a trap ended the call.
    EXPECT_EQ(data_listing(), c.file) << c.why;

    v.fill_outputs(ext(-9.0L));
    // The save has changed the stored levels if it completed and kept them if it trapped; arming
    // again gives both outcomes the same start.
    v.arm(ext(5.0L), ext(0.0L));  // a load, of the file the save made
    const CallOutcome loaded = step(v, c.cw);
    EXPECT_EQ(loaded.condition, c.trap) << c.why;
    // The save above stored sixteen zero inputs, so a completed load replaces -9 with 0. A load
    // whose bank number traps must leave the outputs as they were.
    const ext80::Ext80 expected = c.trap ? ext(-9.0L) : ext(0.0L);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(v.output_at(i), expected) << key(i) << ": " << c.why;
  }
}

// --- Conversions at one key ------------------------------------------------

// 999999999999999.375 and .5 are neighbouring doubles; this lies between them.
constexpr long double between_doubles = 999999999999999.375L + 0.03125L;

struct SaveConversionCase {
  ext80::Ext80 w5;
  std::uint16_t cw;
  ext80::FpConditions trap;  // 0: the save completes
  const char* text;          // Memory5 after a completed save
  const char* why;
};

// The last two cases depend on the spacing of doubles near 10^15, which is 0.125. The value lies a
// quarter of that above 999999999999999.375, so nearest picks .375 and 15 digits give
// 999999999999999, while upward picks .5, which the shortening carries to 1E15. Overflow depends
// on the mode too: masked, 1e400 becomes infinity to nearest but the largest double toward zero.
const SaveConversionCase save_conversion_cases[] = {
    {ext(1e400L), cw_trap_overflow, ext80::fp_overflow, nullptr, "beyond double, trapped"},
    {ext(1e400L), cw_default, 0, "INF", "beyond double, masked: infinity"},
    {ext(-1e400L), cw_default, 0, "-INF", "negative beyond double, masked"},
    {ext(1e400L), cw_toward_zero, 0, "1.79769313486232E308", "masked overflow toward zero: the largest double"},
    {signaling_nan, cw_trap_invalid, ext80::fp_invalid, nullptr, "signalling NaN, invalid trapped"},
    {signaling_nan, cw_default, 0, "NAN", "signalling NaN, masked: quieted"},
    {unnormal, cw_trap_invalid, ext80::fp_invalid, nullptr, "an unsupported encoding is invalid"},
    {pseudo_infinity, cw_default, 0, "NAN", "an unsupported encoding, masked: the default NaN"},
    {ext(0.1L), cw_trap_inexact, ext80::fp_inexact, nullptr, "a rounded narrowing, inexact trapped"},
    {ext(between_doubles), cw_default, 0, "999999999999999", "to nearest: the lower neighbour"},
    {ext(between_doubles), cw_upward, 0, "1E15", "upward: the upper neighbour, shortened"},
};

TEST(StoreSave, FailsAtTheKeyWhoseConversionTraps) {
  for (const SaveConversionCase& c : save_conversion_cases) {
    DataDirectory data;
    // The file must exist beforehand with a known value, so that keys the save never reached can
    // be told from keys it wrote.
    write_file(DataDirectory::bank_file("5"), bank_file_text(repeated("1")));
    Vectors v;
    // The integers 10 to 25 and the bank number 5 convert exactly, so even with inexact trapped
    // nothing but key 5 can raise the condition.
    for (std::size_t i = 0; i < 16; ++i) v.set_input(i, ext(static_cast<long double>(i + 10)));
    v.set_input(5, c.w5);
    v.set_bank(5);
    v.arm(ext(0.0L), ext(5.0L));
    const CallOutcome outcome = step(v, c.cw);
    EXPECT_EQ(outcome.condition, c.trap) << c.why << ": " << describe(outcome);
    const std::string file = read_file(DataDirectory::bank_file("5")).value_or("");
    for (std::size_t i = 0; i < 16; ++i) {
      // Keys are converted and written one after the other, and a trap does not undo the earlier
      // ones: after a trap at key 5, Memory0 to Memory4 hold 10 to 14 and Memory5 to Memory15
      // still hold 1.
      std::string expected = c.trap && i >= 5 ? "1" : std::to_string(i + 10);
      // The text is null in the trapping cases, so it may be read only when the save completed.
      if (i == 5 && !c.trap) expected = c.text;
      EXPECT_EQ(key_text(file, key(i)), expected) << key(i) << ": " << c.why;
    }
  }
}

struct LoadConversionCase {
  const char* text;  // Memory5
  std::uint16_t cw;
  ext80::FpConditions trap;
  double r5;  // R5 after a completed load
  const char* why;
};

// The double nearest 0.1 lies slightly above 0.1 and above the ext80 nearest to it. Narrowing that
// ext80 downward therefore gives the next double below, and upward gives the usual 0.1. In the
// trapping cases r5 is a filler that the test does not read.
const LoadConversionCase load_conversion_cases[] = {
    {"1E400", cw_trap_overflow, ext80::fp_overflow, 0, "beyond double, trapped: R5 on keep their values"},
    {"1E400", cw_default, 0, std::numeric_limits<double>::infinity(), "beyond double, masked"},
    {"-1E400", cw_default, 0, -std::numeric_limits<double>::infinity(), "negative, masked"},
    {"1E400", cw_toward_zero, 0, DBL_MAX, "masked overflow toward zero"},
    {"0.1", cw_downward, 0, std::nextafter(0.1, 0.0), "the ext80 nearest 0.1 narrowed downward"},
    {"0.1", cw_upward, 0, 0.1, "the ext80 nearest 0.1 narrowed upward"},
    {"0.1", cw_trap_inexact, ext80::fp_inexact, 0, "a rounded narrowing, inexact trapped"},
    {"INF", cw_default, 0, std::numeric_limits<double>::infinity(), "a saved infinity loads back"},
    {"-INF", cw_default, 0, -std::numeric_limits<double>::infinity(), "a saved -infinity loads back"},
    // The largest doubles' text comes back as the largest double, whose save
    // it is; only that text (StoreLargestDoubles).
    {"1.7976931348623158E308", cw_upward_trap_overflow, 0, DBL_MAX, "between the largest double and its text"},
    {"1.79769313486232E308", cw_trap_inexact, ext80::fp_inexact, 0, "rounded to the largest double: inexact"},
    {"1.79769313486233E308", cw_trap_overflow, ext80::fp_overflow, 0, "beyond the largest double's text: an overflow"},
    {"1.79769313486233E308", cw_default, 0, std::numeric_limits<double>::infinity(), "and masked, infinity"},
    {"-1.79769313486233E308", cw_default, 0, -std::numeric_limits<double>::infinity(), "of either sign"},
};

TEST(StoreLoad, FailsAtTheKeyWhoseConversionTraps) {
  for (const LoadConversionCase& c : load_conversion_cases) {
    DataDirectory data;
    // The value 3 is exact in both formats, so the keys around Memory5 raise no condition under
    // the control words used here.
    std::vector<std::string> texts = repeated("3");
    texts[5] = c.text;
    write_file(DataDirectory::bank_file("6"), bank_file_text(texts));
    Vectors v;
    v.fill_outputs(ext(-9.0L));
    const CallOutcome outcome = load(v, 6, c.cw);
    EXPECT_EQ(outcome.condition, c.trap) << c.why << ": " << describe(outcome);
    for (std::size_t i = 0; i < 16; ++i) {
      // A load writes its outputs in key order and keeps those already written: after a trap at
      // key 5, outputs 0 to 4 hold 3 and outputs 5 to 15 still hold -9.
      ext80::Ext80 expected = c.trap && i >= 5 ? ext(-9.0L) : ext(3.0L);
      if (i == 5 && !c.trap) expected = ext_of_double(c.r5);
      EXPECT_EQ(v.output_at(i), expected) << key(i) << ": " << c.why;
    }
  }
}

// --- Edges -----------------------------------------------------------------

struct EdgeCase {
  ext80::Ext80 previous;
  ext80::Ext80 present;
  bool falls;
  const char* why;
};

// A strobe falls when its previous level is above 2.5 and its present level is not. NaNs and
// unsupported encodings count as not above, so they complete a fall as the present level and
// prevent one as the previous level. The comparison must use the full ext80 value: 2.5 + 2^-62
// narrowed to double would be 2.5 and its fall would be missed.
const EdgeCase edge_cases[] = {
    {ext(5.0L), ext(0.0L), true, "high to low"},
    {ext(2.5L), ext(0.0L), false, "2.5 exactly is not high"},
    {ext(2.6L), ext(2.5L), true, "2.6 to 2.5 falls"},
    {above_threshold, ext(0.0L), true, "2.5 + 2^-62 is high at full precision"},
    {ext(5.0L), nan_with_payload, true, "a NaN after high falls"},
    {nan_with_payload, ext(0.0L), false, "a NaN is never high"},
    {ext(infinity), ext(0.0L), true, "+infinity is high"},
    {ext(-infinity), ext(-5.0L), false, "-infinity is not"},
    {ext(0.0L), ext(5.0L), false, "a rising edge"},
    {ext(5.0L), ext(5.0L), false, "steady high"},
    {ext(0.0L), ext(0.0L), false, "steady low"},
    {ext(5.0L), negative_zero, true, "to -0"},
    {ext(5.0L), signaling_nan, true, "to a signalling NaN, without a trap"},
    {ext(5.0L), unnormal, true, "to an unsupported encoding"},
    {unnormal, ext(0.0L), false, "an unsupported encoding is not high"},
    {pseudo_infinity, ext(0.0L), false, "a pseudo-infinity is not high"},
};

// Every InstanceVector element a step must leave alone, set to a pattern.
void fill_instance(Vectors& v) {
  // The cast keeps the low byte, so the pattern repeats every 256 bytes. With ten-byte elements,
  // no two of the 101 start at the same point of the pattern, so an element copied over another is
  // noticed. Strobe levels and bank number are overwritten as well and must be set after this
  // call.
  for (std::size_t b = 0; b < v.instance.size(); ++b) v.instance[b] = static_cast<unsigned char>(b * 7 + 1);
}

// Fits only a step that returned, since a failed one keeps the previous levels. Both levels must
// equal the present inputs even if no strobe fell. Outputs are left to the caller, because whether
// they change depends on the case.
void expect_step_kept_the_rest(const Vectors& before, const Vectors& after, const char* why) {
  EXPECT_EQ(before.input, after.input) << why;
  for (std::size_t i = 0; i < 101; ++i) {
    if (i == Vectors::previous_write) {
      EXPECT_EQ(after.instance_at(i), after.input_at(Vectors::write_strobe)) << why;
    } else if (i == Vectors::previous_read) {
      EXPECT_EQ(after.instance_at(i), after.input_at(Vectors::read_strobe)) << why;
    } else {
      EXPECT_EQ(after.instance_at(i), before.instance_at(i)) << "element " << i << ": " << why;
    }
  }
}

// The two strobes: a falling /WR saves, a falling /RD loads.
struct Strobe {
  const char* name;
  std::size_t input;           // its level in the InputVector
  std::size_t previous;        // its previous level in the InstanceVector
  std::size_t other_previous;  // the other strobe's, held low
  bool saves;
};

const Strobe strobes[] = {
    {"/WR", Vectors::write_strobe, Vectors::previous_write, Vectors::previous_read, true},
    {"/RD", Vectors::read_strobe, Vectors::previous_read, Vectors::previous_write, false},
};

TEST(StepEdges, OnlyAFallingStrobeSavesOrLoads) {
  for (const Strobe& s : strobes) {
    for (const EdgeCase& c : edge_cases) {
      SCOPED_TRACE(std::string(s.name) + ": " + c.why);
      DataDirectory data;
      // A load needs a file to read. For /WR the directory stays empty, so that the file's
      // existence afterwards tells whether a save took place.
      if (!s.saves) write_file(DataDirectory::bank_file("1"), bank_file_text(repeated("6")));
      Vectors v;
      fill_instance(v);
      v.set_bank(1);
      v.set_instance(s.previous, c.previous);
      // A strobe whose previous level is low cannot fall, so the one under test is the only
      // possible cause of a save or load.
      v.set_instance(s.other_previous, ext(0.0L));
      v.set_input(s.input, c.present);
      v.fill_outputs(ext(-9.0L));
      // Copied after the setup and before the step, so that the comparison shows only what the
      // step changed.
      const Vectors before = v;
      EXPECT_EQ(describe(step(v)), "returned");
      if (s.saves) {
        EXPECT_EQ(read_file(DataDirectory::bank_file("1")).has_value(), c.falls) << "saved";
      }
      // A save must leave the outputs at -9 as well, so 6 is expected only for a falling /RD.
      const bool loads = !s.saves && c.falls;
      for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(v.output_at(i), ext(loads ? 6.0L : -9.0L)) << key(i);
      expect_step_kept_the_rest(before, v, c.why);
    }
  }
}

// The two values show the order: the outputs get 6 from the old file, and then the inputs' 8 goes
// into it. Saving first would have put 8 on the outputs.
TEST(StepEdges, BothStrobesFallingLoadFirst) {
  DataDirectory data;
  write_file(DataDirectory::bank_file("1"), bank_file_text(repeated("6")));
  Vectors v;
  for (std::size_t i = 0; i < 16; ++i) v.set_input(i, ext(8.0L));
  v.set_bank(1);
  v.arm(ext(0.0L), ext(0.0L));
  ASSERT_EQ(describe(step(v)), "returned");
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(v.output_at(i), ext(6.0L)) << "the file as it was";
  EXPECT_EQ(read_file(DataDirectory::bank_file("1")), bank_file_text(repeated("8")));
}

// The step that changes nothing compares the strobes with their kept copy:
// a change in any one of their twenty bytes is a new level, kept for the
// next step (from 0 to 1 in the byte: low either way, so nothing falls).
TEST(StepEdges, AChangeInAnyByteOfTheStrobesIsKept) {
  for (std::size_t byte = 0; byte < 2 * ext80::bytes; ++byte) {
    SCOPED_TRACE("byte " + std::to_string(byte) + " from /WR's first");
    Vectors v;
    fill_instance(v);
    v.set_instance(Vectors::previous_write, ext(0.0L));
    v.set_instance(Vectors::previous_read, ext(0.0L));
    // The strobes are neighbouring inputs of ten bytes, so one offset runs through both: 0 to 9 is
    // /WR and 10 to 19 is /RD, with offset 12 changing the third byte of /RD.
    v.input[Vectors::write_strobe * ext80::bytes + byte] = 1;
    const Vectors before = v;
    EXPECT_EQ(describe(step(v)), "returned");
    expect_step_kept_the_rest(before, v, "one byte changed");
  }
}

TEST(StepEdges, SimStartAndSimStopResetNothing) {
  DataDirectory data;
  Vectors v;
  v.set_bank(1);
  // The level is stored before the hooks run. Had either of them cleared it, /WR would go from low
  // to low in the step below and no file would appear.
  v.set_instance(Vectors::previous_write, ext(5.0L));
  plugin().sim_stop();
  plugin().sim_start();
  v.set_input(Vectors::write_strobe, ext(0.0L));
  EXPECT_EQ(describe(step(v)), "returned");
  EXPECT_TRUE(read_file(DataDirectory::bank_file("1")).has_value()) << "the high level survived the hooks";
}

// --- Failed steps ----------------------------------------------------------

struct RetryCase {
  bool data_directory_now;  // Data made before the next step
  long double write_strobe_now;
  // Matched as a prefix, because the description of a failed write goes on with a message that
  // contains the path.
  const char* outcome_now;
  bool file_now;
  long double previous_write_after;
  const char* why;
};

// The cases share one start: a save has just failed and 5 is still stored as the previous /WR
// level. A present level of 0 is then a new fall, whereas 5 is steady high, so the step returns
// without a file and the lost save is not made up for.
const RetryCase retry_cases[] = {
    {true, 0.0L, "returned", true, 0.0L, "the next low step saves again"},
    {false, 0.0L, "write failed", false, 5.0L, "and fails again while the directory is missing"},
    {true, 5.0L, "returned", false, 5.0L, "a high /WR again ends the retries"},
};

TEST(StepFailure, AFailedSaveIsRetriedWhileTheStrobeStaysLow) {
  for (const RetryCase& c : retry_cases) {
    SCOPED_TRACE(c.why);
    // Built without the directory so that the first save fails; its destructor also removes the
    // directory a case creates later.
    DataDirectory data(false);
    Vectors v;
    EXPECT_EQ(save(v, 4).kind, CallOutcome::Kind::write_failed);
    EXPECT_EQ(v.instance_at(Vectors::previous_write), ext(5.0L));
    EXPECT_EQ(v.instance_at(Vectors::previous_read), ext(5.0L)) << "neither level is updated";
    if (c.data_directory_now) std::filesystem::create_directory(DataDirectory::path());
    v.set_input(Vectors::write_strobe, ext(c.write_strobe_now));
    // The vectors are not armed again: the edge this step sees must come from the levels the
    // failed step left behind.
    const CallOutcome outcome = step(v);
    EXPECT_TRUE(describe(outcome).starts_with(c.outcome_now)) << describe(outcome);
    EXPECT_EQ(read_file(DataDirectory::bank_file("4")).has_value(), c.file_now);
    EXPECT_EQ(v.instance_at(Vectors::previous_write), ext(c.previous_write_after));
  }
}

TEST(StepFailure, AFailedLoadSkipsTheSave) {
  DataDirectory data;
  Vectors v;
  v.set_instance(Vectors::bank, nan_with_payload);
  // Both strobes fall, so the load comes first, and converting its NaN bank number traps under
  // this control word. The call ends there with no file created.
  v.arm(ext(0.0L), ext(0.0L));
  const Vectors before = v;
  EXPECT_EQ(step(v, cw_trap_invalid).condition, ext80::fp_invalid);
  EXPECT_EQ(data_listing(), "");
  // Compares the raw bytes of the whole instance: both previous levels must still be 5, so both
  // edges are still pending for the next step.
  EXPECT_EQ(before.instance, v.instance) << "neither previous level is updated";
  EXPECT_EQ(before.output, v.output);
}

}  // namespace
}  // namespace keepvault::test
