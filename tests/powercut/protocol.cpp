/*
 * Turns the counts, modes and status of the control protocol into text and back, and carries one
 * command over a Unix stream socket. The text of a status reply from request can go to
 * parse_status, which reads its fields with parse_count and parse_mode; status_line writes the
 * same form, so writer and parser must change together. Text that does not parse gives nullopt,
 * while a socket failure or a malformed answer throws. Each request uses a connection of its own,
 * and no state outlives a call.
 */
#include "protocol.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

namespace powercut {

namespace {

constexpr const char* eager_name = "metadata-eager";
constexpr const char* strict_name = "strict";

}  // namespace

std::optional<std::uint64_t> parse_count(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Refuses an empty text, a sign, a leading space and a value beyond 64 bits; "12x" stops at the
  // x, short of the end.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

const char* mode_name(Mode mode) { return mode == Mode::strict ? strict_name : eager_name; }

std::optional<Mode> parse_mode(const std::string& name) {
  if (name == strict_name) return Mode::strict;
  if (name == eager_name) return Mode::metadata_eager;
  return std::nullopt;
}

std::string status_line(const Status& status) {
  return "ops=" + std::to_string(status.ops) + " armed=" + (status.armed ? std::to_string(*status.armed) : "none") +
         " reached=" + (status.reached ? "yes" : "no") + " mode=" + mode_name(status.mode);
}

std::optional<Status> parse_status(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos) return std::nullopt;
    fields[word.substr(0, equals)] = word.substr(equals + 1);
  }
  Status status;
  // A missing field is read as an empty string, which the checks below refuse. Unknown fields are
  // ignored, and of a repeated one the last counts.
  const auto ops = parse_count(fields["ops"]);
  const auto mode = parse_mode(fields["mode"]);
  const std::string& armed = fields["armed"];
  const std::string& reached = fields["reached"];
  if (!ops || !mode || (reached != "yes" && reached != "no")) return std::nullopt;
  status.ops = *ops;
  status.mode = *mode;
  status.reached = reached == "yes";
  if (armed != "none") {
    status.armed = parse_count(armed);
    if (!status.armed) return std::nullopt;
  }
  return status;
}

Reply request(const std::filesystem::path& socket_path, const std::string& command) {
  // Reads errno when called, so it must directly follow the failed call.
  const auto fail = [&](const std::string& what) {
    throw std::runtime_error(what + " " + socket_path.string() + ": " + std::strerror(errno));
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket_path.string();
  // A path that fills sun_path completely is refused too, which leaves room for the closing zero.
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    fail("control socket");
  }
  path.copy(address.sun_path, path.size());

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket for");
  // Closes the socket on every way out, including the exceptions thrown by fail.
  const struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // A file system that stopped answering must not hang its caller.
  const timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const std::string line = command + "\n";
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
    fail("cannot reach");
  std::string answer;
  char buffer[512];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  if (n < 0) fail("no answer from");
  // The peer's close ends the reading, so only the newline tells a whole answer from one that
  // broke off.
  if (answer.empty() || answer.back() != '\n') throw std::runtime_error("no whole answer from " + path);
  answer.pop_back();

  const std::size_t space = answer.find(' ');
  // A bare "ok" has no space, so the word is the whole answer and the text stays empty.
  const std::string word = answer.substr(0, space);
  const std::string text = space == std::string::npos ? "" : answer.substr(space + 1);
  if (word != "ok" && word != "error") throw std::runtime_error("unexpected answer '" + answer + "' from " + path);
  return {word == "ok", text};
}

}  // namespace powercut
