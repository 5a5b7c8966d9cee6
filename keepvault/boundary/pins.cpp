// The pin declarations and run hooks: what the component looks like, and the
// marks of a run's start and end.

#include <charconv>
#include <cstdint>
#include <cstring>

#include "keepvault/keepvault.h"

namespace {

constexpr std::uint8_t input_count = KEEPVAULT_INPUT_PINS;
constexpr std::uint8_t output_count = KEEPVAULT_OUTPUT_PINS;

// A PinName: the length byte, then the characters; nothing after them.
void write_pin_name(unsigned char* name, char letter, std::uint8_t index) {
  char text[4] = {letter};
  const auto end = std::to_chars(text + 1, text + sizeof text, index).ptr;
  const auto length = static_cast<std::size_t>(end - text);
  name[0] = static_cast<unsigned char>(length);
  std::memcpy(name + 1, text, length);
}

}  // namespace

// The host, at any time: the number of input pins.
extern "C" KEEPVAULT_EXPORT std::uint8_t KEEPVAULT_CALL NumInputs() { return input_count; }

// The host, at any time: the number of output pins.
extern "C" KEEPVAULT_EXPORT std::uint8_t KEEPVAULT_CALL NumOutputs() { return output_count; }

// The host, at any time: the name of input pin `index`; every index from 18
// to 255 is named like a data pin.
extern "C" KEEPVAULT_EXPORT void KEEPVAULT_CALL InputName(std::uint8_t index, unsigned char* name) {
  if (index == KEEPVAULT_WRITE_STROBE || index == KEEPVAULT_READ_STROBE) {
    const char* strobe = index == KEEPVAULT_WRITE_STROBE ? "/WR" : "/RD";
    name[0] = 3;
    std::memcpy(name + 1, strobe, 3);
    return;
  }
  write_pin_name(name, 'W', index);
}

// The host, at any time: the name of output pin `index`.
extern "C" KEEPVAULT_EXPORT void KEEPVAULT_CALL OutputName(std::uint8_t index, unsigned char* name) {
  write_pin_name(name, 'R', index);
}

// The host, when a run starts: nothing to do; the instance's previous levels
// are the host's and stay as they are.
extern "C" KEEPVAULT_EXPORT void KEEPVAULT_CALL SimStart() {}

// The host, when a run stops: nothing to do; every store call has already let
// go of its file.
extern "C" KEEPVAULT_EXPORT void KEEPVAULT_CALL SimStop() {}
