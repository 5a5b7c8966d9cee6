/*
 * Reads a whole file or standard input into a string, and turns each failure it detects into an
 * exception that names the input and the system's reason.
 */
#include "input_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace keepvault::tools {

namespace {

std::runtime_error cannot_read(const std::string& operand, int reason) {
  return std::runtime_error(input_name(operand) + ": cannot read: " + std::generic_category().message(reason));
}

}  // namespace

std::string input_name(const std::string& operand) { return operand == "-" ? "<stdin>" : operand; }

std::string read_input_file(const std::string& operand) {
  std::FILE* in = stdin;
  if (operand == "-") {
#if defined(_WIN32)
    // In text mode Windows would turn CR LF into LF and stop at a Ctrl-Z.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
  } else {
    // fopen takes a directory on POSIX; reading it would fail less clearly.
    std::error_code ignored;
    if (std::filesystem::is_directory(operand, ignored)) throw cannot_read(operand, EISDIR);
    in = std::fopen(operand.c_str(), "rb");
    if (in == nullptr) throw cannot_read(operand, errno);
  }
  std::string bytes;
  char buffer[4096];
  // Cleared so that a value left by an earlier call is not reported as the reason.
  errno = 0;
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
  const bool failed = std::ferror(in) != 0;
  // Taken before fclose, which may change errno; EIO stands in when the stream failed without
  // setting one.
  const int reason = errno != 0 ? errno : EIO;
  if (in != stdin) std::fclose(in);
  if (failed) throw cannot_read(operand, reason);
  return bytes;
}

}  // namespace keepvault::tools
