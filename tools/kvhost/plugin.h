#pragma once
// A plug-in loaded as a host loads it: by path, the seven exports by name,
// each called with the plug-in's own convention.

#include <cstdint>
#include <string>

namespace keepvault::tools {

// How a Calculate call ended.
struct CallFailure {
  bool failed = false;
  std::uint32_t code = 0;   // Win32: the structured exception's code; 0 on POSIX
  std::string description;  // what failed, with the message a write failure carries
};

class Plugin {
 public:
  // Throws std::runtime_error naming the library or the export that is missing.
  explicit Plugin(const std::string& path);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  std::uint8_t num_inputs() const;
  std::uint8_t num_outputs() const;
  std::string input_name(std::uint8_t index) const;
  std::string output_name(std::uint8_t index) const;
  void sim_start() const;
  void sim_stop() const;

  // One step of one instance, with the x87 control word set to control_word
  // for the call and the caller's restored afterwards, on every way out.
  CallFailure calculate(const void* input, void* output, void* instance,
                        std::uint16_t control_word) const;

  struct Exports;

 private:
  void* module_ = nullptr;
  Exports* exports_ = nullptr;
};

}  // namespace keepvault::tools
