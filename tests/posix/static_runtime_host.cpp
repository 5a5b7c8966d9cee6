// A C++ host linked with -static-libstdc++ and -static-libgcc: its C++
// runtime is not the library's, so no exception of the library's can reach
// it. Stepping through KeepvaultCalculateStatus, it gets the failure as a
// status all the same. Run where no Data directory lies beside it, a save
// fails with status 1 and the message names the bank file.
// Usage: static_runtime_host LIBRARY; exits 0 when all holds.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "keepvault/keepvault.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::printf("%s\n", dlerror());
    return 2;
  }
  const auto calculate_status =
      reinterpret_cast<KeepvaultCalculateStatusFunction>(dlsym(library, "KeepvaultCalculateStatus"));
  if (calculate_status == nullptr) return 2;

  static unsigned char input[KEEPVAULT_INPUT_ELEMENTS * KEEPVAULT_VALUE_BYTES];
  static unsigned char output[KEEPVAULT_OUTPUT_ELEMENTS * KEEPVAULT_VALUE_BYTES];
  static unsigned char instance[KEEPVAULT_INSTANCE_ELEMENTS * KEEPVAULT_VALUE_BYTES];
  const long double high = 5, low = 0;
  KeepvaultFailure failure{};
  std::memcpy(input + KEEPVAULT_VALUE_BYTES * KEEPVAULT_WRITE_STROBE, &high, KEEPVAULT_VALUE_BYTES);
  const std::int32_t first = calculate_status(input, output, instance, &failure);
  std::memcpy(input + KEEPVAULT_VALUE_BYTES * KEEPVAULT_WRITE_STROBE, &low, KEEPVAULT_VALUE_BYTES);
  const std::int32_t second = calculate_status(input, output, instance, &failure);
  const std::string_view path(failure.message + failure.path_offset, failure.path_length);
  if (first != KEEPVAULT_STEP_DONE || second != KEEPVAULT_STEP_WRITE_FAILED ||
      !path.ends_with("/Data/Keepvault0.ini")) {
    std::printf("statuses %d and %d, message \"%s\"\n", int(first), int(second), failure.message);
    return 1;
  }
  std::printf("a host with a C++ runtime of its own got the failure as status 1: %s\n", failure.message);
  return 0;
}
