#pragma once
// A value change dump (IEEE 1364 VCD) of every instance's pins, one time unit
// per step, each pin a real variable, so that a waveform viewer such as
// GTKWave draws the run as a timing diagram.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "ext80/ext80.h"

namespace keepvault::tools {

// The pins of one instance at one time: inputs, then outputs, then the bank.
struct PinSnapshot {
  std::vector<ext80> values;
};

class VcdWriter {
 public:
  // Writes the header: one scope per instance with a variable per pin name
  // (inputs, outputs, then "bank").
  VcdWriter(std::ostream& out, const std::vector<std::string>& instances,
            const std::vector<std::string>& pin_names);

  // The pins at `time`; only the values that changed since the last call are
  // written, all of them the first time. Times must grow.
  void sample(std::uint64_t time, const std::vector<PinSnapshot>& instances);

 private:
  std::ostream& out_;
  std::vector<std::string> codes_;           // per instance and pin, in order
  std::vector<std::vector<ext80>> previous_;  // empty until the first sample
};

// The text of a real value: the number, "inf", "-inf", or "nan" for the NaNs
// and the encodings the x87 does not support.
std::string vcd_real(ext80 v);

}  // namespace keepvault::tools
