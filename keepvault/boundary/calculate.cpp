// Calculate: the step. Watches /WR and /RD for a falling edge against the
// levels the instance kept from the previous step and makes the store calls.

#include <cstring>

#include "boundary/store_calls.h"
#include "boundary/strobe_level.h"
#include "keepvault/keepvault.h"
#include "store/vector_layout.h"

namespace {

using namespace keepvault::vector_layout;

bool high(const void* vector, std::size_t i) {
  return keepvault::is_high(keepvault::read_ext80(keepvault::ext80_element(vector, i)));
}

}  // namespace

// The host, once per step for each instance. A step without a falling edge
// compares four values and copies two: no file, no allocation, no system call.
extern "C" KEEPVAULT_EXPORT void KEEPVAULT_CALL Calculate(const void* input, void* output, void* instance) {
  const bool read_falls = high(instance, previous_read_level) && !high(input, read_strobe);
  const bool write_falls = high(instance, previous_write_level) && !high(input, write_strobe);
  if (read_falls || write_falls) [[unlikely]] {
    // Does not return when a store call fails: the previous levels then stay,
    // and the next step with the strobe still low tries again.
    keepvault::run_store_calls(
        {static_cast<const unsigned char*>(input), static_cast<unsigned char*>(output),
         static_cast<const unsigned char*>(instance)},
        read_falls, write_falls);
  }
  // The raw 10 bytes, not a level: sign of zero, NaN payloads and unsupported
  // encodings are kept as the host passed them.
  std::memcpy(keepvault::ext80_element(instance, previous_read_level),
              keepvault::ext80_element(input, read_strobe), keepvault::ext80_bytes);
  std::memcpy(keepvault::ext80_element(instance, previous_write_level),
              keepvault::ext80_element(input, write_strobe), keepvault::ext80_bytes);
}
