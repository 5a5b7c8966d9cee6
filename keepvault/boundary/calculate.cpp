// Calculate: the step. Watches /WR and /RD for a falling edge against the
// levels the instance kept from the previous step and makes the store calls.

#include <cstdint>
#include <cstring>

#include "boundary/store_calls.h"
#include "boundary/strobe_level.h"
#include "keepvault/keepvault.h"
#include "store/vector_layout.h"

namespace {

using namespace keepvault::store::vector_layout;

template <class Word>
bool same_word(const unsigned char* a, const unsigned char* b, std::size_t offset) {
  Word x, y;
  std::memcpy(&x, a + offset, sizeof x);
  std::memcpy(&y, b + offset, sizeof y);
  return x == y;
}

// Whether a strobe holds the 10 bytes kept of it, compared in pieces that
// each lie within one of the host's stores. A host writes a value as its
// 8-byte significand and its 2-byte sign and exponent (a copy of the bytes
// and an x87 fstp alike; a 32-bit copy as two 4-byte halves and the 2
// bytes), and a load that spans two stores still on their way to the cache
// cannot take its bytes from them: it waits until both have reached it. The
// kept copy is written in the same pieces.
bool same_value(const unsigned char* now, const unsigned char* kept) {
  if constexpr (sizeof(void*) == 8) {
    return same_word<std::uint64_t>(now, kept, 0) && same_word<std::uint16_t>(now, kept, 8);
  } else {
    return same_word<std::uint32_t>(now, kept, 0) && same_word<std::uint32_t>(now, kept, 4) &&
           same_word<std::uint16_t>(now, kept, 8);
  }
}

// Whether the two strobes' bytes are those the instance kept: each piece a
// load, a compare with memory and a branch.
bool strobes_unchanged(const void* input, const void* instance) {
  return same_value(keepvault::ext80::element(input, write_strobe),
                    keepvault::ext80::element(instance, previous_write_level)) &&
         same_value(keepvault::ext80::element(input, read_strobe),
                    keepvault::ext80::element(instance, previous_read_level));
}

// Keeps the strobes' raw bytes for the next step, not their levels: sign of
// zero, NaN payloads and unsupported encodings are kept as the host passed
// them. Value by value, as the next step loads them (not one copy of 8 + 8 +
// 4 bytes, which the compiler would make of the two).
void keep_strobes(const void* input, void* instance) {
  keepvault::ext80::write(keepvault::ext80::element(instance, previous_write_level),
                          keepvault::ext80::read(keepvault::ext80::element(input, write_strobe)));
  asm("" ::: "memory");
  keepvault::ext80::write(keepvault::ext80::element(instance, previous_read_level),
                          keepvault::ext80::read(keepvault::ext80::element(input, read_strobe)));
}

// Whether a strobe fell since the step that kept its previous value. A strobe
// that holds the same bytes has the same level: the usual step of a moving
// strobe beside one that stays is spared the other's two levels. The present
// level first: an active-low strobe idles high, and a high one cannot fall.
bool falls(const unsigned char* previous, const unsigned char* now) {
  const keepvault::ext80::Ext80 before = keepvault::ext80::read(previous), after = keepvault::ext80::read(now);
  return before != after && !keepvault::boundary::is_high(after) && keepvault::boundary::is_high(before);
}

// A step with a falling edge: the store calls, then the copy.
[[gnu::noinline]] void step_with_edge(const void* input, void* output, void* instance, bool read_falls,
                                      bool write_falls) {
  // Does not return when a store call fails: the previous levels then stay,
  // and the next step with the strobe still low tries again.
  keepvault::boundary::run_store_calls({static_cast<const unsigned char*>(input), static_cast<unsigned char*>(output),
                                        static_cast<const unsigned char*>(instance)},
                                       read_falls, write_falls);
  keep_strobes(input, instance);
}

// A step whose strobes changed: the edges and the copy of the strobes for the
// next step. Out of line, so that the step that changes nothing needs no
// frame; the store calls further out, so that a step without an edge saves
// few registers. Both the input and the kept copy are read value by value, in
// the pieces they were written in.
[[gnu::noinline]] void step_with_new_strobes(const void* input, void* output, void* instance) {
  const bool read_falls =
      falls(keepvault::ext80::element(instance, previous_read_level), keepvault::ext80::element(input, read_strobe));
  const bool write_falls =
      falls(keepvault::ext80::element(instance, previous_write_level), keepvault::ext80::element(input, write_strobe));
  if (read_falls || write_falls) [[unlikely]]
    return step_with_edge(input, output, instance, read_falls, write_falls);
  keep_strobes(input, instance);
}

}  // namespace

// The host, once per step for each instance. A step whose strobes hold the
// bytes they held at the last step can have no edge, and the copy would
// change nothing: it returns after the compares of strobes_unchanged, four
// on x86-64 with no register saved, six on i686, where EBX is pushed and
// popped around them (the three registers free to use hold the arguments).
// Any other step without a falling edge reads four values and copies two: no
// file, no allocation, no system call.
extern "C" KEEPVAULT_EXPORT void KEEPVAULT_CALL Calculate(const void* input, void* output, void* instance) {
  if (strobes_unchanged(input, instance)) [[likely]]
    return;
  step_with_new_strobes(input, output, instance);
}
