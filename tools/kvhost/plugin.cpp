/*
 * Turns the plug-in's exported functions into the strings and results that kvhost works with. The
 * methods reach the exports through the library object that Plugin holds. Pin names arrive in
 * buffers led by a length byte and are copied into strings; a step goes through guarded_calculate,
 * whose outcome becomes an empty string or the failure's text.
 */
#include "plugin.h"

#include <cstdio>

#include "hosting/guarded_calculate.h"

namespace keepvault::tools {

namespace {

// The text of a PinName: its length byte, then the characters.
std::string pin_name_text(const unsigned char (&name)[256]) {
  // The length byte is at most 255, so the longest name just fits the buffer. No terminator is
  // needed: the bytes 3, '/', 'R', 'D' give "/RD", and a length of 0 gives an empty string.
  return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

// Win32: the structured exception's code and what it stands for; POSIX: the
// library's exception and its text.
std::string failure_text(const hosting::CallOutcome& outcome) {
#if defined(_WIN32)
  char code[16];
  // The prefix, eight digits and the terminator take 11 of the 16 bytes.
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(outcome.code));
  return "exception " + std::string(code) + ": " + outcome.message;
#else
  switch (outcome.kind) {
    case hosting::CallOutcome::Kind::write_failed:
      return "StoreWriteError: " + outcome.message;
    case hosting::CallOutcome::Kind::fp_trap:
      return "FloatingPointTrap: " + outcome.message;
    default:
      return "exception: " + outcome.message;
  }
#endif
}

}  // namespace

std::uint8_t Plugin::num_inputs() const { return library_.exports().num_inputs(); }
std::uint8_t Plugin::num_outputs() const { return library_.exports().num_outputs(); }

std::string Plugin::input_name(std::uint8_t index) const {
  unsigned char name[256] = {};
  library_.exports().input_name(index, name);
  return pin_name_text(name);
}

std::string Plugin::output_name(std::uint8_t index) const {
  unsigned char name[256] = {};
  library_.exports().output_name(index, name);
  return pin_name_text(name);
}

void Plugin::sim_start() const { library_.exports().sim_start(); }
void Plugin::sim_stop() const { library_.exports().sim_stop(); }

std::string Plugin::calculate(const void* input, void* output, void* instance, std::uint16_t control_word) const {
  const hosting::CallOutcome outcome =
      hosting::guarded_calculate(library_.exports(), input, output, instance, control_word);
  return outcome.kind == hosting::CallOutcome::Kind::returned ? std::string() : failure_text(outcome);
}

}  // namespace keepvault::tools
