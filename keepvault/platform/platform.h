#pragma once
// What differs between Windows and POSIX hosts, behind one small interface:
// the executable's path and code page, the locale's decimal separator, the
// thread's floating-point control, and access to files. The bottom layer:
// it includes nothing of the library's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace keepvault::platform {

#if defined(_WIN32)
inline constexpr char path_separator = '\\';
#else
inline constexpr char path_separator = '/';
#endif

// The full path of the executable of the calling process, however long.
std::string executable_path();

// Whether byte b starts a double-byte character in the system code page
// (always false where there are none).
bool is_lead_byte(unsigned char b);

// A regular file opened for reading a piece at a time, without blocking: a
// FIFO, a device or a directory is no such file, and none is read.
class ReadableFile {
 public:
  // None when there is no such file (symbolic links followed) or it cannot
  // be opened.
  static std::optional<ReadableFile> open(const std::string& path);
  ReadableFile(ReadableFile&& other) noexcept;
  ReadableFile& operator=(ReadableFile&&) = delete;
  ~ReadableFile();

  // Fills `piece` as far as the file goes: the number of bytes read, 0 at its
  // end, none on an error. In all, at most the size that the file had when it
  // was opened is read, so that a file that grows meanwhile ends.
  std::optional<std::size_t> read(std::span<char> piece);

  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }

 private:
  ReadableFile(std::intptr_t handle, std::uint64_t size) : handle_(handle), size_(size), left_(size) {}
  std::intptr_t handle_;  // a file descriptor, or a Windows HANDLE
  std::uint64_t size_;
  std::uint64_t left_;
};

// A save's new bytes: the present file's with its bytes [begin, end)
// replaced by `text` (of no present file, `text` alone).
struct FileSplice {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::string text;
};

// The present file as a save's edit sees it: its size, and its bytes from
// the start, a piece at a time (as ReadableFile::read gives them).
struct PresentFile {
  std::uint64_t size = 0;
  std::function<std::optional<std::size_t>(std::span<char> piece)> read;
};

// What a save makes of the present file (none: there is no file), reading
// only as far as it needs: the splice that makes the new bytes, or none to
// leave the file untouched.
using FileEdit = std::function<std::optional<FileSplice>(PresentFile* present)>;

// Replaces the regular file at `path` (or the one that a symbolic link at
// `path` leads to, where the saving user or the link's directory's owner made
// the link; on Windows, where who made a link cannot be told, a link to a file
// of the same directory) by what `edit` makes of it: a complete new copy of
// the save's own, the file's bytes copied through a piece at a time around the
// splice, is written beside it and flushed to the disk, then renamed into
// its place, and the directory is flushed. Saves of one file take turns on its
// byte of the directory's lock file (save_protocol.h), across threads,
// processes, both builds and machines, from before the file is read until it
// is replaced; saves of other files do not wait; a save waits for the lock
// for a bounded time, then fails. Copies left by killed saves are removed. An
// edit that changes nothing still flushes the file and the directory. False
// when the file or its directory cannot be written (the directory is never
// created); the file then stays as it was and nothing is left beside it,
// unless only the directory's last flush failed, which leaves the new file in
// place. A present file larger than size_max is one that cannot be written,
// and is not read.
bool replace_file(const std::string& path, std::uint64_t size_max, const FileEdit& edit);

// The decimal separator of the user's locale, as one byte; "." when there is
// none. Called once, while the library loads.
char locale_decimal_mark();

// The calling thread's floating-point control as an x87 control word (masks
// in bits 0-5, rounding control in bits 10-11), however the processor keeps
// it.
std::uint16_t x87_control_word();

}  // namespace keepvault::platform
