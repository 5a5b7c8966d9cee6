// Calculate: the step. Watches /WR and /RD for a falling edge against the
// levels the instance kept from the previous step and makes the store calls.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "boundary/store_calls.h"
#include "boundary/strobe_level.h"
#include "keepvault/keepvault.h"
#include "store/vector_layout.h"

namespace {

using namespace keepvault::store::vector_layout;

static_assert(read_strobe == write_strobe + 1 && previous_read_level == previous_write_level + 1);
static_assert(2 * keepvault::ext80::bytes == 20);

// The two strobes' 20 bytes (/WR, then /RD) cut into whole registers: the
// kept copy is compared and stored in these same words, so that each load
// of it takes the bytes of exactly one earlier store, which the processor
// forwards. (Stored as two 10-byte values, 8 + 2 bytes each, the word at
// offset 8 would span two stores and wait for both to reach the cache.)
struct StrobeWords64 {
  std::uint64_t bytes_0_7, bytes_8_15;
  std::uint32_t bytes_16_19;
  static StrobeWords64 load(const unsigned char* p) {
    StrobeWords64 w;
    std::memcpy(&w.bytes_0_7, p, 8);
    std::memcpy(&w.bytes_8_15, p + 8, 8);
    std::memcpy(&w.bytes_16_19, p + 16, 4);
    return w;
  }
  void store(unsigned char* p) const {
    std::memcpy(p, &bytes_0_7, 8);
    // Three stores, not one of 16 bytes and one of 4 that the vectorizer
    // would make: a 16-byte store does not forward to the load at offset 8.
    asm("" ::: "memory");
    std::memcpy(p + 8, &bytes_8_15, 8);
    std::memcpy(p + 16, &bytes_16_19, 4);
  }
  static StrobeWords64 of(keepvault::ext80::Ext80 write, keepvault::ext80::Ext80 read) {
    return {write.significand, write.sign_exponent | read.significand << 16,
            static_cast<std::uint32_t>(read.significand >> 48 | std::uint32_t{read.sign_exponent} << 16)};
  }
  keepvault::ext80::Ext80 write_level() const { return {bytes_0_7, static_cast<std::uint16_t>(bytes_8_15)}; }
  keepvault::ext80::Ext80 read_level() const {
    return {bytes_8_15 >> 16 | std::uint64_t{bytes_16_19} << 48, static_cast<std::uint16_t>(bytes_16_19 >> 16)};
  }
};

struct StrobeWords32 {
  std::uint32_t word[5];  // bytes 4i..4i+3
  static StrobeWords32 load(const unsigned char* p) {
    StrobeWords32 w;
    for (std::size_t i = 0; i < 5; ++i) std::memcpy(&w.word[i], p + 4 * i, 4);
    return w;
  }
  void store(unsigned char* p) const {
    for (std::size_t i = 0; i < 5; ++i) std::memcpy(p + 4 * i, &word[i], 4);
  }
  static StrobeWords32 of(keepvault::ext80::Ext80 write, keepvault::ext80::Ext80 read) {
    return {{static_cast<std::uint32_t>(write.significand), static_cast<std::uint32_t>(write.significand >> 32),
             write.sign_exponent | static_cast<std::uint32_t>(read.significand << 16),
             static_cast<std::uint32_t>(read.significand >> 16),
             static_cast<std::uint32_t>(read.significand >> 48) | std::uint32_t{read.sign_exponent} << 16}};
  }
  keepvault::ext80::Ext80 write_level() const {
    return {word[0] | std::uint64_t{word[1]} << 32, static_cast<std::uint16_t>(word[2])};
  }
  keepvault::ext80::Ext80 read_level() const {
    return {word[2] >> 16 | std::uint64_t{word[3]} << 16 | std::uint64_t{word[4]} << 48,
            static_cast<std::uint16_t>(word[4] >> 16)};
  }
};

using StrobeWords = std::conditional_t<sizeof(void*) == 8, StrobeWords64, StrobeWords32>;

template <class Word>
bool same_word(const unsigned char* a, const unsigned char* b, std::size_t offset) {
  Word x, y;
  std::memcpy(&x, a + offset, sizeof x);
  std::memcpy(&y, b + offset, sizeof y);
  return x == y;
}

// Whether the two strobes' bytes are those the instance kept, word by word
// as StrobeWords cuts them: each a load, a compare with memory and a branch.
bool strobes_unchanged(const void* input, const void* instance) {
  const auto* now = keepvault::ext80::element(input, write_strobe);
  const auto* kept = keepvault::ext80::element(instance, previous_write_level);
  if constexpr (sizeof(void*) == 8) {
    return same_word<std::uint64_t>(now, kept, 0) && same_word<std::uint64_t>(now, kept, 8) &&
           same_word<std::uint32_t>(now, kept, 16);
  } else {
    return same_word<std::uint32_t>(now, kept, 0) && same_word<std::uint32_t>(now, kept, 4) &&
           same_word<std::uint32_t>(now, kept, 8) && same_word<std::uint32_t>(now, kept, 12) &&
           same_word<std::uint32_t>(now, kept, 16);
  }
}

// Keeps the strobes' raw bytes for the next step, not their levels: sign of
// zero, NaN payloads and unsupported encodings are kept as the host passed
// them.
void keep_strobes(keepvault::ext80::Ext80 write_now, keepvault::ext80::Ext80 read_now, void* instance) {
  StrobeWords::of(write_now, read_now).store(keepvault::ext80::element(instance, previous_write_level));
}

// A step with a falling edge: the store calls, then the copy.
[[gnu::noinline]] void step_with_edge(const void* input, void* output, void* instance, bool read_falls,
                                      bool write_falls) {
  // Does not return when a store call fails: the previous levels then stay,
  // and the next step with the strobe still low tries again.
  keepvault::boundary::run_store_calls({static_cast<const unsigned char*>(input), static_cast<unsigned char*>(output),
                                        static_cast<const unsigned char*>(instance)},
                                       read_falls, write_falls);
  keep_strobes(keepvault::ext80::read(keepvault::ext80::element(input, write_strobe)),
               keepvault::ext80::read(keepvault::ext80::element(input, read_strobe)), instance);
}

// A step whose strobes changed: the edges and the copy of the strobes for the
// next step. Out of line, so that the step that changes nothing needs no
// frame; the store calls further out, so that a step without an edge saves
// few registers. The input is read value by value, as a host writes it; the
// kept copy in StrobeWords.
[[gnu::noinline]] void step_with_new_strobes(const void* input, void* output, void* instance) {
  const StrobeWords kept = StrobeWords::load(keepvault::ext80::element(instance, previous_write_level));
  const keepvault::ext80::Ext80 write_now = keepvault::ext80::read(keepvault::ext80::element(input, write_strobe));
  const keepvault::ext80::Ext80 read_now = keepvault::ext80::read(keepvault::ext80::element(input, read_strobe));
  const bool read_falls = keepvault::boundary::is_high(kept.read_level()) && !keepvault::boundary::is_high(read_now);
  const bool write_falls = keepvault::boundary::is_high(kept.write_level()) && !keepvault::boundary::is_high(write_now);
  if (read_falls || write_falls) [[unlikely]]
    return step_with_edge(input, output, instance, read_falls, write_falls);
  keep_strobes(write_now, read_now, instance);
}

}  // namespace

// The host, once per step for each instance. A step whose strobes hold the
// bytes they held at the last step can have no edge, and the copy would
// change nothing: it returns after the compares of strobes_unchanged, three
// on x86-64 with no register saved, five on i686, where EBX is pushed and
// popped around them (the three registers free to use hold the arguments).
// Any other step without a falling edge reads four values and copies two: no
// file, no allocation, no system call.
extern "C" KEEPVAULT_EXPORT void KEEPVAULT_CALL Calculate(const void* input, void* output, void* instance) {
  if (strobes_unchanged(input, instance)) [[likely]]
    return;
  step_with_new_strobes(input, output, instance);
}
