// LoadBank and SaveBank: the sixteen keys of a bank's file, converted in the
// floating-point environment of the host's thread; the file read once or
// replaced once.

#include "store/bank_file.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <memory>

#include "ext80/double_bits.h"
#include "ext80/from_double.h"
#include "ext80/to_double.h"
#include "ext80/to_int64.h"
#include "platform/platform.h"
#include "profile/profile_encoding.h"
#include "profile/section_edit.h"
#include "profile/section_gatherer.h"
#include "store/bank_file_path.h"
#include "store/vector_layout.h"
#include "value_text/value_text.h"

namespace keepvault::store {

namespace {

// The piece in which a large file is read: large enough that its reads cost
// little beside the copy (a 1.8 MB file in 16 KiB pieces loads 1.6 times
// slower).
constexpr std::size_t file_piece_size = 64 * 1024;
// A file of a bank's usual size (a few hundred bytes) is loaded and saved
// through a piece on the stack, so that its read allocates nothing; the stack
// of a host's thread may be small, so a larger file's piece is allocated.
constexpr std::size_t stack_piece_size = 4 * 1024;

constexpr PathConvention host_paths{platform::path_separator, platform::path_separator == '\\', platform::is_lead_byte};

// The bank number, or the condition that traps while it is rounded to an
// integer (nothing is touched then). Untrapped, an invalid bank number is
// the integer indefinite, -2^63.
ext80::Converted<std::int64_t> bank_number(const StepVectors& vectors, ext80::FpEnvironment env) {
  return ext80::to_int64(ext80::read(ext80::element(vectors.instance, vector_layout::bank_number)), env);
}

std::string bank_path(std::int64_t bank) { return bank_file_path(platform::executable_path(), bank, host_paths); }

// The save's edit of the present file (none: there is none). A file of
// bytes is streamed through the edit of the bank's section, which holds only
// the section; a UTF-16 file is decoded, edited and encoded whole. A read
// that fails sets `unread`, and leaves the file as it is.
std::optional<platform::FileSplice> edited_bank_file(platform::PresentFile* present, std::span<const BankWrite> writes,
                                                     bool& unread) {
  const auto read = [&](std::span<char> piece) {
    const std::optional<std::size_t> got = present->read(piece);
    unread = !got;
    return got;
  };
  std::array<profile::KeyWrite, bank_values> edits;
  for (std::size_t i = 0; i < writes.size(); ++i) edits[i] = {bank_keys[writes[i].index], writes[i].text};
  const auto key_writes = std::span(edits).first(writes.size());
  if (present == nullptr) {
    std::optional<std::string> created = profile::edit_values({}, bank_section, key_writes);
    if (!created) return std::nullopt;
    return platform::FileSplice{0, 0, std::move(*created)};
  }
  char stack_piece[stack_piece_size];
  std::unique_ptr<char[]> allocated_piece;
  std::span<char> piece(stack_piece);
  if (present->size > stack_piece_size) {
    allocated_piece = std::make_unique_for_overwrite<char[]>(file_piece_size);
    piece = {allocated_piece.get(), file_piece_size};
  }
  std::optional<std::size_t> got = read(piece);
  if (!got) return std::nullopt;
  const std::string_view first_piece{piece.data(), *got};
  const profile::Encoding encoding = profile::encoding_of(first_piece);
  if (encoding == profile::Encoding::bytes && !profile::mark_hides_header(first_piece, bank_section)) {
    profile::SectionEdit edit(bank_section, key_writes);
    while (*got > 0 && edit.add({piece.data(), *got})) {
      if (!(got = read(piece))) return std::nullopt;
    }
    return edit.finish();
  }
  // A UTF-16 file, or one whose UTF-8 mark hides the section's header (which
  // goes, whether or not a value changes): edited whole, as such files are
  // rare and small.
  std::string file;
  while (*got > 0) {
    file.append(piece.data(), *got);
    if (!(got = read(piece))) return std::nullopt;
  }
  if (encoding == profile::Encoding::bytes) {
    const std::string_view text = profile::editable_text(file, bank_section);
    std::optional<std::string> edited = profile::edit_values(text, bank_section, key_writes);
    if (!edited && text.size() == file.size()) return std::nullopt;
    return platform::FileSplice{0, file.size(), edited ? std::move(*edited) : std::string(text)};
  }
  const std::optional<std::string> edited =
      profile::edit_values(profile::decode_text(file, encoding), bank_section, key_writes);
  if (!edited) return std::nullopt;
  return platform::FileSplice{0, file.size(), profile::encode_text(*edited, encoding)};
}

// The largest double as an ext80, and "1.79769313486232E308", the text that
// it and the three doubles below it are saved as, read as an ext80: a number
// between the two is such a save coming back, although it lies beyond the
// double range.
constexpr ext80::Ext80 largest_double{0xFFFF'FFFF'FFFF'F800ull, 0x43FE};
constexpr ext80::Ext80 largest_double_text{0x8000'0000'0000'5204ull, 0x43FF};

// Whether finite, normal a lies above finite, normal b; both positive.
constexpr bool above(ext80::Ext80 a, ext80::Ext80 b) {
  return a.sign_exponent != b.sign_exponent ? a.sign_exponent > b.sign_exponent : a.significand > b.significand;
}

}  // namespace

SavedText saved_text(ext80::Ext80 value, ext80::FpEnvironment env, char mark) {
  const ext80::Converted<std::uint64_t> narrowed = ext80::to_double(value, env);
  return {value_text::FormatValue(std::bit_cast<double>(narrowed.value), mark), narrowed.raised};
}

ext80::Converted<std::uint64_t> loaded_double(ext80::Ext80 value, ext80::FpEnvironment env) {
  ext80::Ext80 magnitude = value;
  magnitude.sign_exponent &= 0x7FFF;
  if (ext80::classify(value) == ext80::Ext80Class::normal && above(magnitude, largest_double) &&
      !above(magnitude, largest_double_text)) {
    const std::uint64_t sign = value.negative() ? ext80::double_sign_bit : 0;
    return {ext80::double_largest_finite | sign, ext80::fp_inexact};
  }
  return ext80::to_double(value, env);
}

namespace {

// Reads the bank file's section and gives it to `use`, in the piece of the
// file that holds it where it lies within one (a bank file's usual case: no
// copy), and gives what `use` gives; none when there is no file that can be
// read. Whatever goes wrong here, allocation included, is a file that cannot
// be read.
template <class Use>
auto with_bank_section(const std::string& path, Use use) -> std::optional<decltype(use(std::string_view{}))> {
  try {
    std::optional<platform::ReadableFile> file = platform::ReadableFile::open(path);
    if (!file || file->size() > bank_file_size_max) return std::nullopt;
    // A piece at a time, keeping only the bank's section: a large hand-edited
    // file would cost more to hold whole than to read (under Wine, a fresh
    // buffer of 1.8 MB costs a millisecond). A UTF-16 file's pieces are
    // decoded as they come, each after the two bytes of its mark, which
    // decode_text expects; the bytes of a unit, or the high surrogate of a
    // pair, that a piece cuts wait at its front for the rest.
    constexpr std::size_t mark_size = 2, held_max = 3;
    char stack_buffer[mark_size + held_max + stack_piece_size];
    std::unique_ptr<char[]> allocated_buffer;
    char* buffer = stack_buffer;
    std::size_t piece_size = stack_piece_size;
    if (file->size() > stack_piece_size) {
      allocated_buffer = std::make_unique_for_overwrite<char[]>(mark_size + held_max + file_piece_size);
      buffer = allocated_buffer.get();
      piece_size = file_piece_size;
    }
    char* const piece = buffer + mark_size;
    std::optional<std::size_t> got = file->read({piece, piece_size});
    if (!got) return std::nullopt;
    const profile::Encoding encoding = profile::encoding_of({piece, *got});
    profile::SectionGatherer section_text(bank_section);
    if (encoding == profile::Encoding::bytes) {
      // The piece that reaches the size seen at the open is the last, and
      // the section may stay in it.
      for (std::uint64_t read_so_far = *got; *got > 0; read_so_far += *got) {
        if (read_so_far == file->size()) {
          section_text.add_last({piece, *got});
          break;
        }
        if (!section_text.add({piece, *got})) break;
        if (!(got = file->read({piece, piece_size}))) return std::nullopt;
      }
    } else {
      // The first piece begins with the file's own mark; every later one is
      // decoded from a copy of it before the piece.
      std::memcpy(buffer, piece, mark_size);
      const char* text_from = piece;
      std::size_t held = 0;
      bool section_ended = false;
      while (*got > 0 && !section_ended) {
        const std::size_t size = held + *got;
        std::size_t whole = size & ~std::size_t{1};
        const std::size_t high_byte = encoding == profile::Encoding::utf16_le ? 1 : 0;
        const auto high_of_last = [&] { return static_cast<unsigned char>(piece[whole - 2 + high_byte]); };
        if (whole > 2 && high_of_last() >= 0xD8 && high_of_last() <= 0xDB) whole -= 2;  // its pair may follow
        section_ended = !section_text.add(
            profile::decode_text({text_from, static_cast<std::size_t>(piece + whole - text_from)}, encoding));
        held = size - whole;
        std::memmove(piece, piece + whole, held);
        text_from = buffer;
        if (!(got = file->read({piece + held, piece_size}))) return std::nullopt;
      }
      // At the end, a high surrogate held stands alone (an odd last byte
      // belongs to no unit).
      if (!section_ended && held >= 2) section_text.add(profile::decode_text({buffer, mark_size + 2}, encoding));
    }
    return use(section_text.text());
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<BankTexts> read_bank_texts(const std::string& path) {
  // Made in its place and never moved: the values view the text, which a
  // move of a short string would take elsewhere.
  std::optional<BankTexts> bank;
  const auto keep = [&](std::string_view section) {
    bank.emplace();
    bank->text = section;
    profile::read_values(bank->text, bank_section, bank_keys, bank->values);
    return true;
  };
  if (!with_bank_section(path, keep)) return std::nullopt;  // no file, or no room for the text
  return bank;
}

bool write_bank_texts(const std::string& path, std::span<const BankWrite> writes) {
  assert(writes.size() <= bank_values);
  // Whatever goes wrong here, allocation included, is a file that cannot be
  // written, and the replace has not happened.
  try {
    // A file that the edit would grow past the limit is left as it is: a
    // load would refuse it; so is one that cannot be read, whose save has
    // not happened although its edit changes nothing.
    bool too_large = false, unread = false;
    const bool replaced = platform::replace_file(path, bank_file_size_max, [&](platform::PresentFile* present) {
      std::optional<platform::FileSplice> edited = edited_bank_file(present, writes, unread);
      const std::uint64_t kept = present != nullptr && edited ? present->size - (edited->end - edited->begin) : 0;
      too_large = edited && kept + edited->text.size() > bank_file_size_max;
      return too_large ? std::nullopt : edited;
    });
    return replaced && !too_large && !unread;
  } catch (...) {
    return false;
  }
}

StoreFailure LoadBank(const StepVectors& vectors, ext80::FpEnvironment env, char mark) {
  const ext80::Converted<std::int64_t> bank = bank_number(vectors, env);
  if (const ext80::FpConditions trapped = ext80::trapping_condition(bank.raised, env))
    return StoreFailure::trap(trapped);
  // The outputs from the texts (none: no file that can be read, all 0.0).
  const auto load = [&](std::span<const profile::KeyValue> values) {
    for (std::size_t i = 0; i < bank_values; ++i) {
      std::uint64_t double_bits = 0;  // +0.0: what a text without a number loads
      if (!values.empty()) {
        if (const auto value = value_text::ParseValue(values[i].value, mark)) {
          // Its fields taken one by one: the parse stores them apart, and one
          // load of the exponent with the optional's flag beside it would
          // wait for both stores to retire.
          const ext80::Ext80 parsed{value->significand, value->sign_exponent};
          const ext80::Converted<std::uint64_t> narrowed = loaded_double(parsed, env);
          if (const ext80::FpConditions trapped = ext80::trapping_condition(narrowed.raised, env))
            return StoreFailure::trap(trapped);
          double_bits = narrowed.value;
        }
      }
      ext80::write(ext80::element(vectors.output, i), ext80::from_double(double_bits));
    }
    return StoreFailure{};
  };
  std::optional<StoreFailure> loaded;
  try {
    // Converted where the file's piece holds the texts.
    loaded = with_bank_section(bank_path(bank.value), [&](std::string_view section) {
      std::array<profile::KeyValue, bank_values> values;
      profile::read_values(section, bank_section, bank_keys, values);
      return load(values);
    });
  } catch (...) {  // no room for the path: no file that can be read
  }
  return loaded ? *loaded : load({});
}

StoreFailure SaveBank(const StepVectors& vectors, ext80::FpEnvironment env, char mark) {
  const ext80::Converted<std::int64_t> bank = bank_number(vectors, env);
  if (const ext80::FpConditions trapped = ext80::trapping_condition(bank.raised, env))
    return StoreFailure::trap(trapped);
  // Every text first: a conversion that traps ends the save at its key, and
  // the keys before it are still written, as a key-by-key save would have.
  std::array<value_text::ValueText, bank_values> texts;
  std::array<BankWrite, bank_values> writes;
  std::size_t converted = 0;
  ext80::FpConditions trapped = 0;
  for (; converted < bank_values; ++converted) {
    const SavedText saved = saved_text(ext80::read(ext80::element(vectors.input, converted)), env, mark);
    trapped = ext80::trapping_condition(saved.raised, env);
    if (trapped != 0) break;
    texts[converted] = saved.text;
    writes[converted] = {converted, texts[converted].view()};
  }
  if (converted == 0) return StoreFailure::trap(trapped);
  std::string path;
  bool written = false;
  try {
    path = bank_path(bank.value);
    written = write_bank_texts(path, std::span(writes).first(converted));
  } catch (...) {  // no room for the path: the file cannot be written
  }
  // A failed write comes first: key by key, it would have failed before the
  // conversion that traps was reached.
  if (!written) return StoreFailure::unwritten(std::move(path));
  return StoreFailure::trap(trapped);
}

}  // namespace keepvault::store
