#pragma once
// The control protocol of powercut-fs: one line to its control socket, one
// line back, "ok[ TEXT]" or "error MESSAGE". Shared by the file system, the
// powercut-ctl command and the C++ tests.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace powercut {

// When a namespace change (create, link, symlink, unlink, rename) becomes
// durable: metadata_eager at once, strict when its directory is fsynced.
enum class Mode { metadata_eager, strict };

const char* mode_name(Mode mode);
std::optional<Mode> parse_mode(const std::string& name);

// A decimal count, all of the text.
std::optional<std::uint64_t> parse_count(const std::string& text);

struct Status {
  std::uint64_t ops = 0;               // mutating requests since reset or arm
  std::optional<std::uint64_t> armed;  // the armed cut: after this many ops
  bool reached = false;                // the armed cut's step has passed
  Mode mode = Mode::strict;
};

// "ops=5 armed=3 reached=yes mode=strict" (armed=none when none is armed).
std::string status_line(const Status& status);
std::optional<Status> parse_status(const std::string& line);

struct Reply {
  bool ok;
  std::string text;  // what follows "ok" or "error"
};

// Sends one command; throws std::runtime_error when the socket cannot be
// reached or answers nothing.
Reply request(const std::filesystem::path& socket, const std::string& command);

}  // namespace powercut
