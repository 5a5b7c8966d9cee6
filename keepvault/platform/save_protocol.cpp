// The names, the lock byte and the waiting of the save protocol.

#include "platform/save_protocol.h"

#include <algorithm>

namespace keepvault::platform::save_protocol {

namespace {

// Two hex digits for each byte of the 64-bit number; copy_name's loop must write exactly this
// many, or copy_kind would not recognise the copies.
constexpr std::size_t unique_digits = 16;
constexpr std::chrono::microseconds pause_max{1000};

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b, bool ignore_case) {
  if (!ignore_case) return a == b;
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

bool ends_with(std::string_view text, std::string_view end, bool ignore_case) {
  return text.size() >= end.size() && same_name(text.substr(text.size() - end.size()), end, ignore_case);
}

bool hex_digits(std::string_view text) {
  return text.size() == unique_digits && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

std::uint64_t lock_offset(std::string_view name) {
  std::uint64_t hash = 0xcbf2'9ce4'8422'2325ull;
  for (const char c : name) {
    // Without the cast, a byte from 0x80 up would be sign-extended where char is signed, and
    // builds would lock different bytes for one name.
    hash ^= static_cast<unsigned char>(ascii_upper(c));
    hash *= 0x0000'0100'0000'01b3ull;
  }
  // Two names may share an offset; their saves then merely wait for each other.
  return hash % 0x8000'0000ull;
}

std::string copy_name(std::string_view name, std::uint64_t unique) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string copy(name);
  copy += '.';
  // Highest digit first with leading zeros kept, so 0x2a gives fourteen zeros and then "2a".
  for (int shift = 60; shift >= 0; shift -= 4) copy += digits[(unique >> shift) & 0xF];
  copy += copy_suffix;
  return copy;
}

CopyKind copy_kind(std::string_view entry, std::string_view name, bool ignore_case) {
  // The length test comes first, as it keeps entry[name.size()] within the entry.
  if (entry.size() <= name.size() + 1 || !same_name(entry.substr(0, name.size()), name, ignore_case) ||
      entry[name.size()] != '.') {
    return CopyKind::none;
  }
  const std::string_view rest = entry.substr(name.size());  // from the dot on
  if (same_name(rest, copy_suffix, ignore_case)) return CopyKind::unlocked;
  // The bare suffix has returned above, so the length cannot wrap below zero:
  // ".0123456789abcdef.kvsave" has 24 characters, and 24 - 1 - 7 leaves the 16 digits.
  if (ends_with(rest, copy_suffix, ignore_case) && hex_digits(rest.substr(1, rest.size() - 1 - copy_suffix.size()))) {
    return CopyKind::locked;
  }
  if (ends_with(rest, earlier_copy_suffix, ignore_case)) {
    return CopyKind::unlocked;
  }
  return CopyKind::none;
}

bool copy_removable(CopyKind kind, HeldLock lock, std::chrono::seconds unwritten_for) {
  switch (kind) {
    case CopyKind::none:
      return false;
    case CopyKind::locked:
      if (lock == HeldLock::exclusive) return true;
      if (lock == HeldLock::within_one_server) return unwritten_for >= server_locked_copy_age_min;
      // Without a lock the longer age applies: a copy unwritten for 10 seconds stays here, but
      // goes under within_one_server.
      break;
    case CopyKind::unlocked:
      break;
  }
  return unwritten_for >= unlocked_copy_age_min;
}

bool LockWait::next_pause(std::chrono::microseconds& pause) {
  if (std::chrono::steady_clock::now() >= deadline_) return false;
  pause = pause_;
  // Successive pauses are 50, 100, 200, 400, 800 and then 1000 microseconds.
  pause_ = std::min(pause_ * 2, pause_max);
  return true;
}

}  // namespace keepvault::platform::save_protocol
