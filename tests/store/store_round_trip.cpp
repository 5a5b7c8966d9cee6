/*
 * Feeds sixteen table cases to a save and checks what a later load returns. Case i belongs to
 * input i, key i and output i, so the table's order matters. The expected value comes from the
 * case's text and not from its input: 1/3 is saved with 15 digits and must load as the double
 * nearest those digits.
 */
#include "tests/store/store_round_trip.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "tests/support/hex_text.h"
#include "tests/support/mismatches.h"

namespace keepvault::test {

namespace {
constexpr long double infinity = std::numeric_limits<long double>::infinity();
}  // namespace

const RoundTripCase round_trip_cases[16] = {
    {ext(5.0L), "5", "an integer"},
    {ext(-2.5L), "-2.5", "a negative fraction"},
    {ext(0.1L), "0.1", "the ext80 nearest 0.1 narrows to the double nearest 0.1"},
    {ext(1.0L / 3), "0.333333333333333", "15 significant digits"},
    {negative_zero, "0", "negative zero is written 0 and loads as +0"},
    {ext(1e20L), "1E20", "scientific, no plus sign"},
    {ext(0x1p-1074L), "4.94065645841247E-324", "the smallest subnormal double"},
    {ext(DBL_MAX), "1.79769313486232E308", "the largest double comes back, though its text lies beyond it", DBL_MAX},
    {ext(infinity), "INF", "infinity loads back as infinity"},
    {ext(-infinity), "-INF", "negative infinity loads back"},
    {nan_with_payload, "NAN", "a NaN loads back as a NaN"},
    {above_threshold, "2.5", "2.5 + 2^-62 narrows to 2.5"},
    {ext(999999999999999.5L), "1E15", "the shortening carries into a new digit"},
    {ext(0.0001L), "0.0001", "the smallest fixed notation"},
    {ext(0.00001L), "1E-5", "below it, scientific"},
    {ext(1234567890123456.0L), "1.23456789012346E15", "sixteen digits shortened"},
};

void set_round_trip_inputs(Vectors& v) {
  for (std::size_t i = 0; i < 16; ++i) v.set_input(i, round_trip_cases[i].input);
}

std::string round_trip_mismatches(const Vectors& v) {
  Mismatches mismatches;
  for (std::size_t i = 0; i < 16; ++i) {
    const RoundTripCase& c = round_trip_cases[i];
    // The override is needed for the largest double: its 15-digit text, 1.79769313486232E308, lies
    // so far above DBL_MAX that strtod gives infinity for it.
    const double reference = c.loads_as.value_or(std::strtod(c.text, nullptr));
    const ext80::Ext80 loaded = v.output_at(i);
    // The text NAN carries no payload, so a quiet NaN of whatever payload matches. The reference
    // needs isnan because a NaN compares unequal even to itself.
    const bool same = std::isnan(reference) ? ext80::classify(loaded) == ext80::Ext80Class::quiet_nan
                                            : loaded == ext_of_double(reference);
    if (!same) {
      mismatches.add("R" + std::to_string(i) + " (" + c.why + "): loaded " + ext80_hex(loaded) + ", expected " +
                     ext80_hex(ext_of_double(reference)));
    }
  }
  return mismatches.report();
}

}  // namespace keepvault::test
