#pragma once
// GoogleTest checks of the pin declarations through a PluginHost, under a
// given call environment: counts, and names written exactly as a length byte
// and the characters, every other byte of the buffer kept.

#include <string>

#include "tests/host/plugin_host.h"

namespace keepvault::test {

// `where` names the environment in failure messages.
void expect_pin_counts(const PluginHost& host, const CallEnvironment& env, const std::string& where);
void expect_pin_names(const PluginHost& host, const CallEnvironment& env, const std::string& where);

}  // namespace keepvault::test
