#pragma once
// The plug-in as kvhost runs it: loaded through the hosting library, its pin
// declarations as texts, and each step's failure as the trace shows it.

#include <cstdint>
#include <string>

#include "hosting/plugin_library.h"

namespace keepvault::tools {

class Plugin {
 public:
  // Throws std::runtime_error naming the library or the export that is missing.
  explicit Plugin(const std::string& path) : library_(path) {}

  std::uint8_t num_inputs() const;
  std::uint8_t num_outputs() const;
  std::string input_name(std::uint8_t index) const;
  std::string output_name(std::uint8_t index) const;
  void sim_start() const;
  void sim_stop() const;

  // One step of one instance, with the x87 control word set to control_word
  // for the call and the caller's restored afterwards, on every way out.
  // Returns what failed, with the message a write failure carries; empty
  // when the step completed.
  std::string calculate(const void* input, void* output, void* instance, std::uint16_t control_word) const;

 private:
  hosting::PluginLibrary library_;
};

}  // namespace keepvault::tools
