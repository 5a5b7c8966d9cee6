/*
 * Decodes the x87 state images taken before and after an export call and throws on the first
 * difference the caller would notice. The reader accepts a bare environment or a full save with
 * registers; the check then compares control word, stack top, tags and the live registers in that
 * order, and last looks for a pending exception.
 */
#include "tests/host/x87_state.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace keepvault::test {

namespace {

// Copied bytewise because the image is a plain byte array with no promised alignment for a 16-bit
// read.
std::uint16_t word_at(std::span<const unsigned char> image, std::size_t offset) {
  std::uint16_t w;
  std::memcpy(&w, image.data() + offset, sizeof w);
  return w;
}

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(v));
  return text;
}

[[noreturn]] void broken(std::string_view export_name, const std::string& what) {
  throw std::logic_error(std::string(export_name) + ": " + what);
}

}  // namespace

X87State read_x87_state(std::span<const unsigned char> image) {
  assert(image.size() >= x87_environment_bytes);
  X87State s;
  // In the 32-bit protected-mode layout each of these words fills a four-byte slot, hence the
  // offsets 0, 4 and 8.
  s.control_word = word_at(image, 0);
  s.status_word = word_at(image, 4);
  s.tag_word = word_at(image, 8);
  // Registers are present only from 28 + 8 * 10 = 108 bytes on; a shorter image leaves them zero,
  // which suits checks with a depth of 0.
  if (image.size() >= x87_environment_bytes + s.registers.size() * ext80::bytes) {
    for (std::size_t i = 0; i < s.registers.size(); ++i) {
      std::memcpy(s.registers[i].data(), image.data() + x87_environment_bytes + i * ext80::bytes, ext80::bytes);
    }
  }
  return s;
}

void check_x87_preserved(std::string_view export_name, const X87State& before, const X87State& after,
                         std::size_t depth) {
  assert(depth <= before.registers.size());
  if (after.control_word != before.control_word) {
    broken(export_name, "x87 control word changed from " + hex(before.control_word) + " to " + hex(after.control_word));
  }
  if (after.stack_top() != before.stack_top()) {
    broken(export_name, "x87 stack top moved from " + std::to_string(before.stack_top()) + " to " +
                            std::to_string(after.stack_top()));
  }
  if (after.tag_word != before.tag_word) {
    broken(export_name, "x87 tag word changed from " + hex(before.tag_word) + " to " + hex(after.tag_word));
  }
  for (std::size_t i = 0; i < depth; ++i) {
    if (after.registers[i] != before.registers[i]) {
      broken(export_name, "x87 register ST(" + std::to_string(i) + ") overwritten");
    }
  }
  // The low six bits are exception flags in the status word and their masks in the control word.
  // Status 0x0004 under control word 0x037F gives 0, but under 0x037B it gives 4, an exception
  // that would trap later.
  const unsigned pending = after.status_word & ~after.control_word & 0x3Fu;
  if (pending != 0) {
    broken(export_name, "unmasked x87 exception left pending (status word " + hex(after.status_word) + ")");
  }
}

}  // namespace keepvault::test
