// Reading and replacing a bank file on Windows.
//
// A save writes a complete copy "<name>.kvsave" beside the file, flushes it,
// moves it over the file with write-through and flushes the directory: a
// process killed or a power cut at any moment leaves the old file or the new
// one. Saves by one path take turns on a named mutex, which Windows gives to
// the next waiter when a holder dies; so one temporary name per file
// suffices, and a temporary found under the mutex was left by a killed save.
// Loads take no lock, and open with every sharing mode, so that Windows can
// replace the file under them (Wine refuses while one is open: the save
// waits the load out, as it waits out other holders).

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/platform.h"

namespace keepvault::platform {

namespace {

constexpr std::string_view temporary_suffix = ".kvsave";
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// How long a save waits out an editor or a virus scanner that holds the file
// without sharing.
constexpr DWORD sharing_retry_ms = 1000;
constexpr DWORD sharing_pause_ms = 20;

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  // Closes now and tells whether the close succeeded.
  bool close() { return CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE)) != FALSE; }
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE h_;
};

// Tries again while `attempt` fails for sharing (an editor or a virus scanner
// holds the file), for a bounded time. A move over a file held open without
// delete sharing is refused as access denied, an open as a sharing violation.
template <class Attempt>
bool retrying_while_shared(bool access_denied_is_sharing, Attempt attempt) {
  for (DWORD waited = 0;; waited += sharing_pause_ms) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    const bool shared = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                        (access_denied_is_sharing && error == ERROR_ACCESS_DENIED);
    if (!shared || waited >= sharing_retry_ms) return false;
    Sleep(sharing_pause_ms);
  }
}

// Reads up to `size` bytes of an open file into `bytes`; gives how many were
// read, or none on an error.
std::optional<std::size_t> read_up_to(HANDLE file, char* bytes, std::size_t size) {
  std::size_t got_total = 0;
  while (got_total < size) {
    DWORD got = 0;
    if (!ReadFile(file, bytes + got_total, static_cast<DWORD>(size - got_total), &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    got_total += got;
  }
  return got_total;
}

// The size of an open file on the disk (no pipe, console or device; a
// directory does not open without backup semantics), or none.
std::optional<std::size_t> disk_file_size(HANDLE file) {
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) ||
      static_cast<std::uint64_t>(size.QuadPart) > std::numeric_limits<DWORD>::max()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(size.QuadPart);
}

// The bytes of an open file on the disk of at most size_max bytes, as many
// as its size says.
std::optional<std::string> read_disk_file(HANDLE file, std::uint64_t size_max) {
  const std::optional<std::size_t> size = disk_file_size(file);
  if (!size || *size > size_max) return std::nullopt;
  std::string bytes(*size, '\0');
  const std::optional<std::size_t> got = read_up_to(file, bytes.data(), bytes.size());
  if (!got) return std::nullopt;
  bytes.resize(*got);
  return bytes;
}

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) || put == 0) return false;
    bytes.remove_prefix(put);
  }
  return true;
}

// The file that an open handle reaches: the one a symbolic link at the path
// it was opened by leads to, or that path itself.
std::string final_path_of(HANDLE file, const std::string& path) {
  std::string final_path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleA(file, final_path.data(), static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return path;
    if (length < final_path.size()) {
      final_path.resize(length);
      break;
    }
    final_path.resize(length + 1);
  }
  // "\\?\C:\..." and "\\?\UNC\server\..." back to the forms the ANSI calls take.
  if (final_path.starts_with("\\\\?\\UNC\\")) return "\\" + final_path.substr(7);
  if (final_path.starts_with("\\\\?\\")) return final_path.substr(4);
  return final_path;
}

// One name per file, however the path spells its letters: FNV-1a of the
// upper-cased path.
std::string mutex_name(const std::string& path) {
  std::uint64_t hash = 0xCBF2'9CE4'8422'2325ull;
  for (const char c : path) {
    hash ^= static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    hash *= 0x100'0000'01B3ull;
  }
  std::string name = "Keepvault save ";
  for (int shift = 60; shift >= 0; shift -= 4) name += "0123456789ABCDEF"[(hash >> shift) & 0xF];
  return name;
}

// Holds the file's save mutex while it lives; an abandoned one is taken over.
// Where no mutex can be made, saves go on without taking turns.
class SaveMutex {
 public:
  explicit SaveMutex(const std::string& path) : mutex_(CreateMutexA(nullptr, FALSE, mutex_name(path).c_str())) {
    owned_ = mutex_.valid() && WaitForSingleObject(mutex_.get(), INFINITE) != WAIT_FAILED;
  }
  SaveMutex(const SaveMutex&) = delete;
  SaveMutex& operator=(const SaveMutex&) = delete;
  ~SaveMutex() {
    if (owned_) ReleaseMutex(mutex_.get());
  }

 private:
  Handle mutex_;
  bool owned_ = false;
};

// The directory's names reach the disk with it (NTFS writes them through
// already; Wine makes this an fsync of the directory). Best effort: a
// directory that cannot be opened for it is left to the write-through.
void flush_directory(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/:");
  if (separator == std::string::npos) return;
  const Handle directory{CreateFileA(path.substr(0, separator + 1).c_str(), GENERIC_READ | GENERIC_WRITE, share_all,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (directory.valid()) FlushFileBuffers(directory.get());
}

// A copy left by a killed save is removed here, where it is in the way, so
// that a save costs no removal that finds nothing.
bool write_copy(const std::string& temporary, std::string_view bytes) {
  const auto create = [&] {
    return CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE created = create();
  if (created == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && DeleteFileA(temporary.c_str())) {
    created = create();
  }
  Handle copy{created};
  if (!copy.valid()) return false;
  const bool done = write_all(copy.get(), bytes) && FlushFileBuffers(copy.get());
  return copy.close() && done;
}

}  // namespace

std::optional<ReadableFile> ReadableFile::open(const std::string& path) {
  Handle file{
      CreateFileA(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
  if (!file.valid()) return std::nullopt;
  const std::optional<std::size_t> size = disk_file_size(file.get());
  if (!size) return std::nullopt;
  return ReadableFile(reinterpret_cast<std::intptr_t>(file.release()), *size);
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE))),
      size_(other.size_),
      left_(other.left_) {}

ReadableFile::~ReadableFile() {
  if (handle_ != reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::optional<std::size_t> ReadableFile::read(std::span<char> piece) {
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), left_));
  const std::optional<std::size_t> got = read_up_to(reinterpret_cast<HANDLE>(handle_), piece.data(), wanted);
  if (got) left_ -= *got;
  return got;
}

bool replace_file(const std::string& path, std::uint64_t size_max, const FileEdit& edit) {
  const SaveMutex turn(path);

  // Opening for writing is the check that the file may be written: a
  // read-only file fails here, although a move could replace it.
  std::optional<std::string> present;
  std::string target = path;
  HANDLE opened = INVALID_HANDLE_VALUE;
  retrying_while_shared(false, [&] {
    opened = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return opened != INVALID_HANDLE_VALUE;
  });
  if (opened != INVALID_HANDLE_VALUE) {
    const Handle file{opened};
    present = read_disk_file(file.get(), size_max);
    if (!present) return false;
    target = final_path_of(file.get(), path);
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return false;  // the directory is missing, or the file may not be written
  }
  const std::string temporary = target + std::string(temporary_suffix);
  const std::optional<std::string> bytes = edit(present);
  if (!bytes) {
    DeleteFileA(temporary.c_str());  // one that a killed save left
    return true;
  }
  const bool moved = write_copy(temporary, *bytes) && retrying_while_shared(true, [&] {
                       return MoveFileExA(temporary.c_str(), target.c_str(),
                                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
                     });
  if (!moved) {
    DeleteFileA(temporary.c_str());
    return false;
  }
  flush_directory(target);
  return true;
}

}  // namespace keepvault::platform
