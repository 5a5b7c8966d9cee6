/*
 * Compares the pin counts and names a plug-in reports with the table and with a separate
 * formatter. The formatter is first held to the table's hand-written cases, then serves as the
 * expected text for all 256 indices. Each name is written into a buffer filled with a marker byte,
 * which reveals writes beyond the name.
 */
#include "tests/host/pin_checks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "tests/host/pin_table.h"

namespace keepvault::test {

namespace {

// A byte no name contains, so that any byte written past the name shows.
constexpr unsigned char untouched = 0xEE;

using NameBuffer = std::array<unsigned char, 256>;

std::string data_pin_name(char letter, std::uint8_t index) {
  // The longest text is a letter, three digits and the NUL, as in "W255": five bytes of the eight.
  char text[8];
  std::snprintf(text, sizeof text, "%c%u", letter, static_cast<unsigned>(index));
  return text;
}

// The buffer must hold the length byte, the name's characters, and nothing
// else changed.
void expect_written_name(const NameBuffer& buffer, const std::string& expected, const std::string& context) {
  // A wrong length ends the check here, before the text is cut out by that length; the assertion
  // leaves only this helper, so the caller goes on to the next name.
  ASSERT_EQ(buffer[0], expected.size()) << context << ": length byte";
  EXPECT_EQ(std::string(buffer.begin() + 1, buffer.begin() + 1 + buffer[0]), expected) << context;
  // For "/WR" bytes 0 to 3 are the name, so the scan runs from 4 to 255.
  for (std::size_t i = 1 + expected.size(); i < buffer.size(); ++i) {
    ASSERT_EQ(buffer[i], untouched) << context << ": byte " << i << " written past the name";
  }
}

}  // namespace

std::string reference_input_name(std::uint8_t index) {
  if (index == 16) return "/WR";
  if (index == 17) return "/RD";
  return data_pin_name('W', index);
}

std::string reference_output_name(std::uint8_t index) { return data_pin_name('R', index); }

void expect_pin_counts(const PluginHost& host, const CallEnvironment& env, const std::string& where) {
  EXPECT_EQ(host.num_inputs(env), expected_input_count) << where;
  EXPECT_EQ(host.num_outputs(env), expected_output_count) << where;
}

void expect_pin_names(const PluginHost& host, const CallEnvironment& env, const std::string& where) {
  for (const PinNameCase& c : pin_name_cases) {
    EXPECT_EQ(reference_input_name(c.index), c.input) << "reference disagrees: " << c.why;
    EXPECT_EQ(reference_output_name(c.index), c.output) << "reference disagrees: " << c.why;
  }
  // The counter is wider than the index because a std::uint8_t would wrap from 255 to 0 and the
  // loop would never end.
  for (unsigned i = 0; i <= 255; ++i) {
    const auto index = static_cast<std::uint8_t>(i);
    NameBuffer buffer;
    buffer.fill(untouched);
    host.input_name(index, buffer.data(), env);
    expect_written_name(buffer, reference_input_name(index), where + ", InputName(" + std::to_string(i) + ")");
    buffer.fill(untouched);
    host.output_name(index, buffer.data(), env);
    expect_written_name(buffer, reference_output_name(index), where + ", OutputName(" + std::to_string(i) + ")");
  }
}

}  // namespace keepvault::test
