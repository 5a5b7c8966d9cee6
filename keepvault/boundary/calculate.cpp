// Calculate: the step. Watches /WR and /RD for a falling edge against the
// levels the instance kept from the previous step and makes the store calls.

#include <cstdint>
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

template <class Word>
bool same_word(const unsigned char* a, const unsigned char* b, std::size_t offset) {
  Word x, y;
  std::memcpy(&x, a + offset, sizeof x);
  std::memcpy(&y, b + offset, sizeof y);
  return x == y;
}

// Whether the two strobes' 20 bytes (/WR, then /RD, in both vectors) are
// those the instance kept: compares of whole registers, each a load, a
// compare with memory and a branch (on i686 the three argument registers
// leave one to spare, so a compare may not wait for another).
bool strobes_unchanged(const void* input, const void* instance) {
  static_assert(read_strobe == write_strobe + 1 && previous_read_level == previous_write_level + 1);
  const auto* now = keepvault::ext80_element(input, write_strobe);
  const auto* kept = keepvault::ext80_element(instance, previous_write_level);
  if constexpr (sizeof(void*) == 8) {
    static_assert(2 * keepvault::ext80_bytes == 8 + 8 + 4);
    return same_word<std::uint64_t>(now, kept, 0) && same_word<std::uint64_t>(now, kept, 8) &&
           same_word<std::uint32_t>(now, kept, 16);
  } else {
    static_assert(2 * keepvault::ext80_bytes == 5 * 4);
    return same_word<std::uint32_t>(now, kept, 0) && same_word<std::uint32_t>(now, kept, 4) &&
           same_word<std::uint32_t>(now, kept, 8) && same_word<std::uint32_t>(now, kept, 12) &&
           same_word<std::uint32_t>(now, kept, 16);
  }
}

// A step whose strobes changed: the edges, the store calls, and the copy of
// the strobes for the next step. Out of line, so that the step that changes
// nothing keeps no registers and no frame.
[[gnu::noinline]] void step_with_new_strobes(const void* input, void* output, void* instance) {
  const bool read_falls = high(instance, previous_read_level) && !high(input, read_strobe);
  const bool write_falls = high(instance, previous_write_level) && !high(input, write_strobe);
  if (read_falls || write_falls) [[unlikely]] {
    // Does not return when a store call fails: the previous levels then stay,
    // and the next step with the strobe still low tries again.
    keepvault::run_store_calls({static_cast<const unsigned char*>(input), static_cast<unsigned char*>(output),
                                static_cast<const unsigned char*>(instance)},
                               read_falls, write_falls);
  }
  // The raw 10 bytes, not a level: sign of zero, NaN payloads and unsupported
  // encodings are kept as the host passed them.
  std::memcpy(keepvault::ext80_element(instance, previous_read_level), keepvault::ext80_element(input, read_strobe),
              keepvault::ext80_bytes);
  std::memcpy(keepvault::ext80_element(instance, previous_write_level), keepvault::ext80_element(input, write_strobe),
              keepvault::ext80_bytes);
}

}  // namespace

// The host, once per step for each instance. A step whose strobes hold the
// bytes they held at the last step can have no edge, and the copy would
// change nothing: it returns after three compares. Any other step without a
// falling edge compares four values and copies two: no file, no allocation,
// no system call.
extern "C" KEEPVAULT_EXPORT void KEEPVAULT_CALL Calculate(const void* input, void* output, void* instance) {
  if (strobes_unchanged(input, instance)) [[likely]]
    return;
  step_with_new_strobes(input, output, instance);
}
