// The profile engine on any file text: the section gathered a piece at a time
// must read as the whole text, and its edit streamed a piece at a time must
// splice the whole text's edit; writing keys of a section (as a save
// does, up to sixteen at once) must leave each key reading back its value,
// must change nothing but the written keys' lines and one block of added
// lines, must equal the same writes one key at a time, and writing the same
// values again must change nothing. UTF-16 files go through their encoding
// and back.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "profile/profile_encoding.h"
#include "profile/profile_lines.h"
#include "profile/profile_text.h"
#include "profile/section_edit.h"
#include "profile/section_gatherer.h"

namespace {

using keepvault::profile::KeyValue;
using keepvault::profile::KeyWrite;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "profile engine: %s\n", what);
  std::abort();
}

// A name or value of the characters the store writes (and a few more), so
// that it reads back as written: no blank, quote, "=", "[", break or NUL.
std::string token(FuzzedDataProvider& in, std::size_t longest) {
  static constexpr char alphabet[] = "0123456789ABCDEFMemoryPrmnt.,+-eEx_";
  std::string text;
  const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(1, longest);
  for (std::size_t i = 0; i < length; ++i)
    text += alphabet[in.ConsumeIntegralInRange<std::size_t>(0, sizeof alphabet - 2)];
  return text;
}

std::vector<KeyValue> read(std::string_view text, std::string_view section, const std::vector<std::string>& keys) {
  std::vector<std::string_view> names(keys.begin(), keys.end());
  std::vector<KeyValue> values(keys.size());
  keepvault::profile::read_values(text, section, names, values);
  return values;
}

struct Line {
  std::string_view content;
  std::string_view line_break;  // "\r\n", "\r", "\n" or "" at the end
};

// Lines as the service splits them: at CR LF, CR or LF, each on its own.
std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = begin;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    std::size_t after = end;
    if (after < text.size()) after += text.compare(after, 2, "\r\n") == 0 ? 2 : 1;
    lines.push_back({text.substr(begin, end - begin), text.substr(end, after - end)});
    begin = after;
  }
  return lines;
}

// Whether `line` is a written key's new line, "name=value" with the name in
// any letter case.
bool is_written(std::string_view line, const std::vector<KeyWrite>& writes) {
  for (const KeyWrite& w : writes) {
    if (line.size() == w.key.size() + 1 + w.value.size() && line.substr(w.key.size()) == "=" + std::string(w.value) &&
        keepvault::profile::same_name(line.substr(0, w.key.size()), w.key)) {
      return true;
    }
  }
  return false;
}

std::string_view name_of(std::string_view line) {
  return keepvault::profile::trim_blanks(line.substr(0, line.find('=')));
}

// The edit changed only written keys' lines, in place, and added one block
// of lines (the section's header and written keys) at one place; the last
// line, where it had no break, may have been given one before that block.
bool only_the_writes_changed(std::string_view before, std::string_view after, const std::vector<KeyWrite>& writes,
                             std::string_view section) {
  const std::vector<Line> old_lines = lines_of(before), new_lines = lines_of(after);
  const std::string header = "[" + std::string(section) + "]";
  std::size_t i = 0, j = 0;
  bool added = false, gave_break = false;
  auto take_block = [&] {
    const std::size_t start = j;
    while (!added && j < new_lines.size() && new_lines[j].line_break == "\r\n" &&
           (is_written(new_lines[j].content, writes) || (j == start && new_lines[j].content == header))) {
      ++j;
    }
    added = added || j > start;
    return j > start;
  };
  while (i < old_lines.size()) {
    if (j == new_lines.size()) return false;
    const Line& old_line = old_lines[i];
    const Line& new_line = new_lines[j];
    const bool last_without_break = i + 1 == old_lines.size() && old_line.line_break.empty();
    const bool same_break =
        new_line.line_break == old_line.line_break || (last_without_break && new_line.line_break == "\r\n");
    const bool kept = new_line.content == old_line.content;
    const bool replaced = is_written(new_line.content, writes) &&
                          keepvault::profile::same_name(name_of(old_line.content), name_of(new_line.content));
    if (same_break && (kept || replaced)) {
      gave_break = new_line.line_break != old_line.line_break;
      ++i, ++j;
    } else if (!take_block()) {
      return false;
    }
  }
  if (j < new_lines.size()) take_block();
  return j == new_lines.size() && (!gave_break || added);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string section = in.ConsumeBool() ? "Permanent" : token(in, 12);
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(1, keepvault::profile::max_keys);
  std::vector<std::string> keys, values;
  while (keys.size() < count && in.remaining_bytes() > 0) {
    std::string key = in.ConsumeBool() ? "Memory" + std::to_string(in.ConsumeIntegralInRange(0, 20)) : token(in, 10);
    bool taken = false;
    for (const std::string& k : keys) taken = taken || keepvault::profile::same_name(k, key);
    if (taken) continue;
    keys.push_back(std::move(key));
    values.push_back(token(in, 24));
  }
  const std::size_t piece = in.ConsumeIntegralInRange<std::size_t>(1, 64);
  const std::string file = in.ConsumeRemainingBytesAsString();
  std::vector<KeyWrite> writes;
  for (std::size_t i = 0; i < keys.size(); ++i) writes.push_back({keys[i], values[i]});

  const auto encoding = keepvault::profile::encoding_of(file);
  const std::string text =
      encoding == keepvault::profile::Encoding::bytes ? file : keepvault::profile::decode_text(file, encoding);
  if (encoding != keepvault::profile::Encoding::bytes && file.size() % 2 == 0 &&
      keepvault::profile::encode_text(text, encoding) != file) {
    fault("a UTF-16 file does not come back from its text unchanged");
  }

  // The section gathered a piece at a time reads as the whole text, each
  // piece in one buffer as a file's reads give them, the last told as such
  // (the section may stay in it) or not.
  const std::vector<KeyValue> whole = read(text, section, keys);
  for (const bool last_told : {false, true}) {
    keepvault::profile::SectionGatherer gatherer(section);
    std::vector<char> buffer(piece);
    for (std::size_t at = 0; at < text.size(); at += piece) {
      const std::size_t part = std::min(piece, text.size() - at);
      std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(at), part, buffer.begin());
      if (last_told && at + piece >= text.size()) {
        gatherer.add_last({buffer.data(), part});
      } else if (!gatherer.add({buffer.data(), part})) {
        break;
      }
    }
    const std::vector<KeyValue> gathered = read(gatherer.text(), section, keys);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (whole[i].present != gathered[i].present || whole[i].value != gathered[i].value) {
        fault("the section gathered in pieces reads otherwise than the whole text");
      }
    }
  }

  const std::optional<std::string> edited = keepvault::profile::edit_values(text, section, writes);
  const std::string& result = edited ? *edited : text;
  const std::vector<KeyValue> read_back = read(result, section, keys);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!read_back[i].present || read_back[i].value != values[i]) fault("a written key does not read back");
  }
  // Streamed a piece at a time, as a save reads the file, the edit's splice
  // makes the same text.
  keepvault::profile::SectionEdit streamed(section, writes);
  for (std::size_t at = 0; at < text.size() && streamed.add(std::string_view(text).substr(at, piece)); at += piece) {
  }
  const std::optional<keepvault::profile::FileSplice> splice = streamed.finish();
  if (splice.has_value() != edited.has_value()) fault("the streamed edit differs on whether anything changes");
  if (splice && (splice->begin > splice->end || splice->end > text.size() ||
                 text.substr(0, splice->begin) + splice->text + text.substr(splice->end) != *edited)) {
    fault("the streamed edit's splice differs from the whole text's edit");
  }
  if (edited) {
    if (keepvault::profile::edit_values(result, section, writes)) fault("an equal write changes the text");
    if (!only_the_writes_changed(text, result, writes, section)) fault("the edit changed more than the keys");
    std::string one_by_one = text;
    for (const KeyWrite& w : writes) {
      if (auto step = keepvault::profile::edit_values(one_by_one, section, std::span(&w, 1))) one_by_one = *step;
    }
    if (one_by_one != result) fault("the writes at once differ from the writes one by one");
  }
  if (encoding != keepvault::profile::Encoding::bytes) {
    const std::string encoded = keepvault::profile::encode_text(result, encoding);
    if (keepvault::profile::decode_text(encoded, encoding) != result) fault("a UTF-16 edit does not encode back");
  }
  return 0;
}
