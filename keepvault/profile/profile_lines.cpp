#include "profile/profile_lines.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace keepvault::profile {

namespace {

bool is_break(char c) { return c == '\r' || c == '\n'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

template <typename Word>
std::uint64_t load_word(const char* bytes) {
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Each byte of `word` with ASCII "A" to "Z" made lower case: a byte's low
// seven bits plus 0x3F carry into its top bit from "A" on, plus 0x25 from
// "[" on, and neither sum leaves the byte; bytes from 0x80 stay as they are.
constexpr std::uint64_t lower_word(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, tops = ones * 0x80, lows = ones * 0x7F;
  const std::uint64_t from_a = (word & lows) + ones * (0x80 - 'A');
  const std::uint64_t past_z = (word & lows) + ones * (0x80 - 'Z' - 1);
  const std::uint64_t upper = from_a & ~past_z & ~word & tops;
  return word | upper >> 2;
}

bool same_letters(std::uint64_t a, std::uint64_t b) { return a == b || lower_word(a) == lower_word(b); }

// Whether the `size` bytes at x and at y are the same but for ASCII letter
// case, compared a word at a time: a name is compared on every line of its
// section, and a byte-wise or library compare costs more than the rest of
// the line.
[[gnu::always_inline]] inline bool same_letters(const char* x, const char* y, std::size_t size) {
  if (size >= 8) {
    for (; size > 8; size -= 8, x += 8, y += 8) {
      if (!same_letters(load_word<std::uint64_t>(x), load_word<std::uint64_t>(y))) return false;
    }
    // The last word ends with the names, overlapping the one before.
    return same_letters(load_word<std::uint64_t>(x + size - 8), load_word<std::uint64_t>(y + size - 8));
  }
  if (size >= 4) {
    return same_letters(load_word<std::uint32_t>(x), load_word<std::uint32_t>(y)) &&
           same_letters(load_word<std::uint32_t>(x + size - 4), load_word<std::uint32_t>(y + size - 4));
  }
  for (; size > 0; --size, ++x, ++y) {
    if (lower(*x) != lower(*y)) return false;
  }
  return true;
}

// Where byte `c` first stands in text[from..], or npos. msvcrt's memchr
// goes a byte at a time, which a large file outside the section would pay
// for on every load: on Windows the search takes sixteen bytes at a step.
// Out of line, so that its loop keeps the text's end in a register whatever
// its caller holds: on i686, inlined beside the line scan, the end went to
// the stack and a large file's load took a quarter longer.
[[gnu::noinline]] std::size_t find_byte(std::string_view text, std::size_t from, char c) {
#if defined(_WIN32) && defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  for (; from + 16 <= text.size(); from += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    if (const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted))) {
      return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
  }
  for (; from < text.size(); ++from) {
    if (text[from] == c) return from;
  }
  return std::string_view::npos;
#else
  if (from >= text.size()) return std::string_view::npos;
  const void* found = std::memchr(text.data() + from, c, text.size() - from);
  return found == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
#endif
}

// Where the line from `begin` ends (as line_end), and where its first "="
// stands, or npos when it has none.
struct LineScan {
  std::size_t end;
  std::size_t equals;
};

// One search for either break and for "=", sixteen bytes at a step where
// SSE2 is there: a line is short, so memchr calls would cost more in their
// setup than in their search, and a file whose lines end in CR alone would
// have an LF search run to its end from every line.
[[gnu::always_inline]] inline LineScan scan_line(std::string_view text, std::size_t begin) {
  const char* const bytes = text.data();
  const std::size_t size = text.size();
  std::size_t at = begin;
  std::size_t equals = std::string_view::npos;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), eq = _mm_set1_epi8('=');
  // The 16 bytes from `from`, of which those before `at` are shifted out.
  const auto step = [&](const char* from, unsigned behind, std::size_t& end) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const unsigned breaks =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)))) >>
        behind;
    const unsigned equal_signs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, eq))) >> behind;
    if (equals == std::string_view::npos && equal_signs != 0) {
      equals = at + static_cast<std::size_t>(__builtin_ctz(equal_signs));
    }
    if (breaks == 0) return false;
    end = at + static_cast<std::size_t>(__builtin_ctz(breaks));
    if (equals > end) equals = std::string_view::npos;
    return true;
  };
  std::size_t end = size;
  for (; at + 16 <= size; at += 16) {
    if (step(bytes + at, 0, end)) return {end, equals};
  }
  if (at < size && size >= 16) {
    // The text's last step overlaps the one before it.
    const auto behind = static_cast<unsigned>(at + 16 - size);
    step(bytes + size - 16, behind, end);
    return {end, equals};
  }
#endif
  for (; at < size && !is_break(bytes[at]); ++at) {
    if (bytes[at] == '=' && equals == std::string_view::npos) equals = at;
  }
  return {at, equals};
}

// The line from `begin` to its break at `end`, and the start of the line
// after it.
Line line_at(std::string_view text, std::size_t begin, std::size_t end, std::size_t& next) {
  const char* const bytes = text.data();
  const std::size_t size = text.size();
  std::size_t at = end;
  if (at < size) at += bytes[at] == '\r' && at + 1 < size && bytes[at + 1] == '\n' ? 2u : 1u;
  const Line line{begin, end, at};
  while (at < size && is_break(bytes[at])) ++at;
  next = at;
  return line;
}

// The start of the first line at or after `from` whose first non-blank byte
// is "[", or npos. Only a header can change what follows, so
// the lines before it are passed over by a search for its bracket: each "["
// found is checked against what precedes it on its line.
std::size_t next_bracket_line(std::string_view text, std::size_t from) {
  for (;;) {
    const std::size_t bracket = find_byte(text, from, '[');
    if (bracket == std::string_view::npos) return bracket;
    std::size_t begin = bracket;
    while (begin > 0 && is_blank(text[begin - 1])) --begin;
    if (begin == 0 || is_break(text[begin - 1])) return begin;
    from = bracket + 1;
  }
}

// A header runs from "[" to the line's last "]"; without a "]" the line is an
// entry. `line` is trimmed and not empty.
std::optional<std::string_view> header_name(std::string_view line) {
  if (line.front() != '[') return std::nullopt;
  const std::size_t close = line.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim_blanks(line.substr(1, close - 1));
}

}  // namespace

std::size_t line_end(std::string_view text, std::size_t begin) { return scan_line(text, begin).end; }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && same_letters(a.data(), b.data(), a.size());
}

std::size_t next_header(std::string_view text, std::size_t from) {
  for (;;) {
    const std::size_t begin = next_bracket_line(text, from);
    if (begin == std::string_view::npos) return begin;
    const std::size_t end = line_end(text, begin);
    if (header_name(trim_blanks(text.substr(begin, end - begin)))) return begin;
    from = end;
  }
}

std::size_t find_section(std::string_view text, std::string_view section) {
  for (std::size_t from = 0;;) {
    const std::size_t begin = next_header(text, from);
    if (begin == std::string_view::npos) return begin;
    const std::size_t end = line_end(text, begin);
    if (same_name(*header_name(trim_blanks(text.substr(begin, end - begin))), section)) return begin;
    from = end;
  }
}

SectionPlace find_keys(std::string_view text, std::string_view section, std::span<const std::string_view> keys,
                       std::span<KeyLine> lines) {
  assert(lines.size() == keys.size() && keys.size() <= max_keys);
  assert(std::ranges::all_of(lines, [](const KeyLine& l) { return !l.line && l.name.empty() && !l.value; }));
  SectionPlace place;
  std::size_t next = 0;
  const std::size_t header = find_section(text, section);
  if (header == std::string_view::npos) return place;
  const Line header_line = line_at(text, header, line_end(text, header), next);
  place = {true, header_line.break_end, header_line.break_end == header_line.end};
  // A line's key is rejected by its length before any compare, and the keys
  // not yet found are one bit each, so a found key costs nothing afterwards.
  const std::size_t key_count = keys.size();
  std::array<std::size_t, max_keys> key_sizes{};
  for (std::size_t i = 0; i < key_count; ++i) key_sizes[i] = keys[i].size();
  std::uint32_t missing = key_count == 0 ? 0u : ~0u >> (32 - key_count);
  std::size_t next_key = 0;
  // Every section line is trimmed and split here: the line's one scan finds
  // its "=", the trims that a line's own trim has made needless (the key's
  // front, the value's back) are left out, and the text is cut by pointer, as
  // every cut lies inside it.
  const char* const bytes = text.data();
  for (std::size_t begin = next; begin < text.size(); begin = next) {
    const LineScan scan = scan_line(text, begin);
    const Line line = line_at(text, begin, scan.end, next);
    const char* first = bytes + line.begin;
    const char* last = bytes + line.end;
    while (first != last && is_blank(*first)) ++first;
    if (first == last) continue;
    while (is_blank(last[-1])) --last;
    if (*first == '[' && header_name({first, static_cast<std::size_t>(last - first)})) break;
    place.insert_at = line.break_end;
    place.insert_needs_break = line.break_end == line.end;
    if (missing == 0) continue;
    const bool has_equals = scan.equals != std::string_view::npos;
    const char* key_end = has_equals ? bytes + scan.equals : last;
    while (key_end != first && is_blank(key_end[-1])) --key_end;
    const std::string_view key(first, static_cast<std::size_t>(key_end - first));
    // Keys usually stand in the order asked for: the one after the last
    // found is tried first.
    for (std::size_t tried = 0, i = next_key; tried < key_count; ++tried, i = i + 1 == key_count ? 0 : i + 1) {
      if ((missing >> i & 1) == 0 || key_sizes[i] != key.size() || !same_letters(first, keys[i].data(), key.size())) {
        continue;
      }
      missing &= ~(1u << i);
      lines[i].line = line;
      lines[i].name = key;
      if (has_equals) {
        const char* value = bytes + scan.equals + 1;
        while (value != last && is_blank(*value)) ++value;
        lines[i].value = std::string_view(value, static_cast<std::size_t>(last - value));
      }
      next_key = i + 1 == key_count ? 0 : i + 1;
      break;
    }
  }
  return place;
}

}  // namespace keepvault::profile
