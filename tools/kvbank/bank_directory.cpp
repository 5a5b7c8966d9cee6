#include "bank_directory.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>

#include <fcntl.h>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "profile/profile_encoding.h"
#include "store/bank_names.h"

namespace keepvault::tools {

namespace fs = std::filesystem;

namespace {

std::string system_reason(int error) { return std::generic_category().message(error != 0 ? error : EIO); }

// Opening flags that never wait for a FIFO's writer, which Windows has not.
#if defined(_WIN32)
constexpr int safe_open_flags = O_BINARY | O_NOINHERIT;
#else
constexpr int safe_open_flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif

// Why a file cannot be opened with `flags` and written `bytes` bytes (none
// when it can). A file made for the test is created with O_CREAT | O_EXCL,
// which follows no link that another user planted at its name, and is
// removed again.
std::optional<std::string> write_refused(const fs::path& path, int flags, std::size_t bytes) {
  errno = 0;
  const int fd = ::open(path.string().c_str(), flags | safe_open_flags, 0600);
  if (fd < 0) return system_reason(errno);
  int reason = 0;
  const std::string block(bytes, '\n');
  for (std::size_t put = 0; put < block.size() && reason == 0;) {
    const auto wrote = ::write(fd, block.data() + put, static_cast<unsigned>(block.size() - put));
    if (wrote > 0) {
      put += static_cast<std::size_t>(wrote);
    } else if (errno != EINTR) {
      reason = errno != 0 ? errno : EIO;
    }
  }
  if (::close(fd) != 0 && reason == 0) reason = errno;
  if ((flags & O_CREAT) != 0) {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  if (reason != 0) return system_reason(reason);
  return std::nullopt;
}

// Why what stands at path is no bank file that the store reads or replaces,
// whatever the access: no value for a regular file within the store's size.
std::optional<std::string> no_bank_file_reason(const fs::path& path, const fs::file_status& status) {
  if (fs::is_directory(status)) return std::make_error_code(std::errc::is_a_directory).message();
  if (!fs::is_regular_file(status)) return "not a regular file";
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return error.message();
  if (size > store::bank_file_size_max) {
    return "too large: " + std::to_string(size) + " bytes, over the " +
           std::to_string(store::bank_file_size_max >> 20) + " MiB of a bank file";
  }
  return std::nullopt;
}

// Why the store could not read the file at path, or the empty text when
// there is none: the store says only that it could not.
std::string unreadable_reason(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return {};
  if (error) return error.message();
  if (const auto reason = no_bank_file_reason(path, status)) return *reason;
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return system_reason(errno);
  std::fclose(file);
  // Opened now, though not when the store tried: changed meanwhile, or too
  // little memory to read it.
  return "cannot be read";
}

}  // namespace

std::string bank_file_in(const fs::path& data, std::int64_t bank) {
  return (data / store::bank_file_name(bank)).string();
}

std::optional<std::int64_t> parse_bank_number(std::string_view text) {
  std::int64_t bank = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bank);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return bank;
}

std::vector<std::int64_t> list_banks(const fs::path& data) {
  std::vector<std::int64_t> banks;
  for (const auto& entry : fs::directory_iterator(data)) {
    if (const auto bank = store::bank_of_file_name(entry.path().filename().string())) banks.push_back(*bank);
  }
  std::sort(banks.begin(), banks.end());
  return banks;
}

std::string unwritable_reason(const std::string& path) {
  const fs::path file(path);
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  std::size_t size = 4096;  // a bank file's size, or more
  if (status.type() != fs::file_type::not_found) {
    if (error) return error.message();
    if (const auto reason = no_bank_file_reason(file, status)) return *reason;
    // Opened for writing as the store opens it, and left as it is.
    if (const auto reason = write_refused(file, O_WRONLY | O_APPEND, 0)) return *reason;
    size = std::max<std::size_t>(size, static_cast<std::size_t>(fs::file_size(file, error)));
  } else if (!fs::is_directory(file.parent_path(), error)) {
    return std::make_error_code(std::errc::no_such_file_or_directory).message();
  }
  // A copy of the file beside it, as the store writes one.
  static int probes = 0;
  const fs::path probe = file.string() + ".kvbank-" + std::to_string(getpid()) + "-" + std::to_string(probes++);
  if (const auto reason = write_refused(probe, O_WRONLY | O_CREAT | O_EXCL, size)) return *reason;
  return "no reason left to find: the file and its directory can be written now";
}

BankFile read_bank_file(const fs::path& data, std::int64_t bank) {
  BankFile file{bank_file_in(data, bank), {}, {}};
  file.texts = store::read_bank_texts(file.path);
  if (!file.texts) {
    file.unreadable = unreadable_reason(file.path);
  } else if (std::none_of(file.texts->values.begin(), file.texts->values.end(),
                          [](const profile::KeyValue& k) { return k.present; })) {
    // No key at all: a section behind a mark is hidden by it. Its header is
    // on the first line.
    std::string start(4096, '\0');
    if (std::FILE* bytes = std::fopen(file.path.c_str(), "rb")) {
      start.resize(std::fread(start.data(), 1, start.size(), bytes));
      std::fclose(bytes);
      file.hidden_by_mark = profile::mark_hides_header(start, store::bank_section);
    }
  }
  return file;
}

}  // namespace keepvault::tools
