#pragma once
// What the host is told about the component's pins: the counts and the names,
// the same for the Win32 plug-in and the POSIX library.

#include <cstdint>
#include <string>

namespace keepvault::test {

inline constexpr std::uint8_t expected_input_count = 18;
inline constexpr std::uint8_t expected_output_count = 16;

struct PinNameCase {
  std::uint8_t index;
  const char* input;   // InputName's text
  const char* output;  // OutputName's text
  const char* why;
};

inline constexpr PinNameCase pin_name_cases[] = {
    {0, "W0", "R0", "index 0 is the digit 0"},
    {9, "W9", "R9", "last one-digit index"},
    {10, "W10", "R10", "first two-digit index, no leading zero"},
    {15, "W15", "R15", "last data pin"},
    {16, "/WR", "R16", "write strobe; outputs have no strobe"},
    {17, "/RD", "R17", "read strobe"},
    {18, "W18", "R18", "past the inputs: named like a data pin"},
    {99, "W99", "R99", "last two-digit index"},
    {100, "W100", "R100", "first three-digit index"},
    {255, "W255", "R255", "largest index, longest name"},
};

// The name of every index, from an independent formatter: "W" or "R" and the
// index in decimal, the strobes at 16 and 17 of the inputs.
std::string reference_input_name(std::uint8_t index);
std::string reference_output_name(std::uint8_t index);

}  // namespace keepvault::test
