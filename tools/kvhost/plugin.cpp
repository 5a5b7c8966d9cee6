// What the two platforms' hosts share: the pin declarations and run hooks.

#include "exports.h"
#include "plugin.h"

namespace keepvault::tools {

std::uint8_t Plugin::num_inputs() const { return exports_->num_inputs(); }
std::uint8_t Plugin::num_outputs() const { return exports_->num_outputs(); }

std::string Plugin::input_name(std::uint8_t index) const {
  unsigned char name[256] = {};
  exports_->input_name(index, name);
  return pin_name_text(name);
}

std::string Plugin::output_name(std::uint8_t index) const {
  unsigned char name[256] = {};
  exports_->output_name(index, name);
  return pin_name_text(name);
}

void Plugin::sim_start() const { exports_->sim_start(); }
void Plugin::sim_stop() const { exports_->sim_stop(); }

}  // namespace keepvault::tools
