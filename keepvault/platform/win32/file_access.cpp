// Reading and replacing a bank file on Windows.
//
// A save locks the bank's byte of the directory's lock file with LockFileEx
// (a lock that Windows and a share's server carry between sessions, users and
// machines, that Wine turns into a Unix lock which native hosts meet, and
// that is let go when its holder dies), writes a complete copy under a name
// of its own beside the file, flushes it, renames it over the file through
// its own handle and flushes the directory: a process killed or a power cut at
// any moment leaves the old file or the new one. Loads take no lock, and open
// with every sharing mode, so that Windows can replace the file under them
// (Wine refuses while one is open: the save waits the load out, as it waits
// out other holders).
//
// A symbolic link is recognised by the file that a handle reaches: Wine shows
// a link to a file as that file (no reparse point, the same attributes and
// file index; DeleteFile through it removes the target), so the check that
// holds on both is the handle's final path against the directory's.

#include <windows.h>
// winternl.h after windows.h, whose types it uses.
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "platform/platform.h"
#include "platform/save_protocol.h"

namespace keepvault::platform {

namespace {

namespace protocol = save_protocol;

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// How long a save waits out an editor or a virus scanner that holds the file
// without sharing.
constexpr DWORD sharing_retry_ms = 1000;
constexpr DWORD sharing_pause_ms = 20;
constexpr int copy_name_tries = 8;  // names taken already, by chance or planted

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    std::swap(h_, other.h_);
    return *this;
  }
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

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) || put == 0) return false;
    bytes.remove_prefix(put);
  }
  return true;
}

// Writes a save's new bytes into `copy`: the old file's bytes before the
// splice, its text, then the old file's bytes after it, copied a piece at a
// time by offset (old_file: none, of size 0, where there is no old file).
bool write_spliced(HANDLE copy, HANDLE old_file, std::uint64_t old_size, const FileSplice& splice) {
  if (splice.begin > splice.end || splice.end > old_size) return false;
  constexpr DWORD piece_size = 64 * 1024;
  std::unique_ptr<char[]> piece;
  // Each stretch is read from its start on: a read at an offset of its own
  // (an OVERLAPPED) costs Wine a request to its server for every piece.
  const auto copy_through = [&](std::uint64_t from, std::uint64_t to) {
    if (from >= to) return true;
    if (!piece) piece = std::make_unique_for_overwrite<char[]>(piece_size);
    LARGE_INTEGER start{};
    start.QuadPart = static_cast<LONGLONG>(from);
    if (!SetFilePointerEx(old_file, start, nullptr, FILE_BEGIN)) return false;
    while (from < to) {
      DWORD got = 0;
      const auto wanted = static_cast<DWORD>(std::min<std::uint64_t>(piece_size, to - from));
      // An error, or a file that shrank meanwhile, ends the copy.
      if (!ReadFile(old_file, piece.get(), wanted, &got, nullptr) || got == 0) return false;
      if (!write_all(copy, {piece.get(), got})) return false;
      from += got;
    }
    return true;
  };
  return copy_through(0, splice.begin) && write_all(copy, splice.text) && copy_through(splice.end, old_size);
}

// An open file's size and last write, to tell whether another program wrote
// it meanwhile, which would mix its bytes with the splice's.
std::optional<std::pair<std::uint64_t, LONGLONG>> size_and_write_time(HANDLE file) {
  FILE_BASIC_INFO basic{};
  LARGE_INTEGER size{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) || !GetFileSizeEx(file, &size)) {
    return std::nullopt;
  }
  return std::pair{static_cast<std::uint64_t>(size.QuadPart), basic.LastWriteTime.QuadPart};
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                                                b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

// The path of an open file or directory on its volume, where every link on
// the way leads (under Wine, its Unix path); none when it cannot be told.
// Cheaper than GetFinalPathNameByHandle under Wine, which asks its server
// twice as often and its mount manager for the drive. Another volume's file
// at the same path passes for the directory's own: the save then replaces the
// link to it by a file of the directory, and nothing outside it is touched.
std::optional<std::wstring> location_of(HANDLE file) {
  std::string buffer(sizeof(FILE_NAME_INFO) + 2 * MAX_PATH, '\0');
  for (;;) {
    if (GetFileInformationByHandleEx(file, FileNameInfo, buffer.data(), static_cast<DWORD>(buffer.size()))) break;
    if (GetLastError() != ERROR_MORE_DATA || buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
  return std::wstring(name->FileName, name->FileNameLength / sizeof(WCHAR));
}

bool same_ignoring_case(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// A name in the system code page, as the ANSI calls take it.
std::string ansi_name(std::wstring_view name) {
  const int size =
      WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()), converted.data(), size, nullptr, nullptr);
  return converted;
}

// The directory that holds the bank file, opened once per save: it is where
// the lock, the copies and the flush of the names are, and the final path of
// a handle on one of its files tells whether the file is there or where a
// link at its name leads.
class Directory {
 public:
  // None when the directory cannot be opened (it is missing, or no disk's).
  static std::optional<Directory> open(std::string path) {
    Handle handle{CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!handle.valid()) return std::nullopt;
    std::optional<std::wstring> location = location_of(handle.get());
    if (!location) return std::nullopt;
    if (!location->ends_with(L'\\')) *location += L'\\';
    return Directory(std::move(path), std::move(*location), std::move(handle));
  }

  // `name` in the directory, as the calls take it.
  std::string path_of(std::string_view name) const { return path_ + std::string(name); }

  // The name that `file`, opened by a name of this directory, has here; none
  // when it lies elsewhere (a symbolic link led there) or is a link itself
  // (Windows opens one as a reparse point).
  std::optional<std::string> name_here(HANDLE file) const {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return std::nullopt;
    }
    const std::optional<std::wstring> location = location_of(file);
    if (!location) return std::nullopt;
    const std::size_t separator = location->find_last_of(L'\\');
    if (separator == std::wstring::npos ||
        !same_ignoring_case(std::wstring_view(*location).substr(0, separator + 1), location_)) {
      return std::nullopt;
    }
    return ansi_name(std::wstring_view(*location).substr(separator + 1));
  }

  // The names reach the disk (NTFS writes them through already; Wine makes
  // this an fsync of the directory).
  bool flush() const { return FlushFileBuffers(handle_.get()) != FALSE; }

  HANDLE handle() const { return handle_.get(); }

 private:
  Directory(std::string path, std::wstring location, Handle handle)
      : path_(std::move(path)), location_(std::move(location)), handle_(std::move(handle)) {}
  std::string path_;       // as the save was given it, ending in a separator
  std::wstring location_;  // where it is on its volume, every link followed, ending in a separator
  Handle handle_;
};

// Security descriptors, read and written through ntdll's own calls: the
// library imports kernel32 alone, and ntdll is in every process, on Windows
// and under Wine.
//
// Windows keeps a file's access control list. Wine keeps none: it shows the
// Unix mode as one (the owner's bits as an entry for the owner, the others'
// bits as one for Everyone; the group's bits are not shown), and makes a mode
// of the list a file is given, where an entry for the user who runs Wine sets
// the group's bits as well, and one for another owner sets the owner's bits
// alone. So under Wine a file is given an owner that is not the user (OWNER
// RIGHTS, which Wine does not check, and which owns nothing on the disk: the
// file stays the user's) and read and write bits for it and for Everyone,
// which the group's bits then follow: 0600 stays 0600, 0644 0644, 0640
// becomes 0600, and a mode given after the file is made takes no umask.
HMODULE ntdll() { return GetModuleHandleA("ntdll.dll"); }

bool under_wine() {
  static const bool wine = ntdll() != nullptr && GetProcAddress(ntdll(), "wine_get_version") != nullptr;
  return wine;
}

template <class Function>
Function ntdll_function(const char* name) {
  return ntdll() == nullptr ? nullptr
                            : reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll(), name)));
}

std::optional<std::string> query_security(HANDLE object, SECURITY_INFORMATION what) {
  using Query = LONG(WINAPI*)(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, ULONG, PULONG);
  static const auto query = ntdll_function<Query>("NtQuerySecurityObject");
  if (query == nullptr) return std::nullopt;
  std::string descriptor(256, '\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    ULONG needed = 0;
    const LONG status = query(object, what, descriptor.data(), static_cast<ULONG>(descriptor.size()), &needed);
    if (status >= 0) return descriptor;
    if (needed <= descriptor.size()) return std::nullopt;
    descriptor.resize(needed);
  }
  return std::nullopt;
}

bool set_security(HANDLE object, SECURITY_INFORMATION what, std::string& descriptor) {
  using Set = LONG(WINAPI*)(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR);
  static const auto set = ntdll_function<Set>("NtSetSecurityObject");
  return set != nullptr && set(object, what, descriptor.data()) >= 0;
}

// The parts of a self-relative descriptor, bounds checked.
const SID* sid_at(std::string_view descriptor, std::size_t offset) {
  if (offset == 0 || offset + 8 > descriptor.size()) return nullptr;
  const auto* sid = reinterpret_cast<const SID*>(descriptor.data() + offset);
  if (offset + 8 + 4 * std::size_t{sid->SubAuthorityCount} > descriptor.size()) return nullptr;
  return sid;
}

std::size_t sid_size(const SID& sid) { return 8 + 4 * std::size_t{sid.SubAuthorityCount}; }

bool same_sid(const SID& a, const SID& b) {
  return sid_size(a) == sid_size(b) && std::memcmp(&a, &b, sid_size(a)) == 0;
}

constexpr SID owner_rights{SID_REVISION, 1, SECURITY_CREATOR_SID_AUTHORITY, {SECURITY_CREATOR_OWNER_RIGHTS_RID}};
constexpr SID everyone{SID_REVISION, 1, SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID}};

// Read (4) and write (2) bits of a Unix mode, as Wine shows them: the
// owner's and the others'.
struct ReadWriteBits {
  unsigned owner = 0;
  unsigned others = 0;
};

unsigned read_write_bits(ACCESS_MASK mask) {
  return ((mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) != 0 ? 4u : 0u) |
         ((mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL)) != 0 ? 2u : 0u);
}

// The bits that the allowed entries of a descriptor's list (with its owner)
// give the owner and Everyone.
std::optional<ReadWriteBits> wine_mode_bits(std::string_view descriptor) {
  if (descriptor.size() < sizeof(SECURITY_DESCRIPTOR_RELATIVE)) return std::nullopt;
  const auto* header = reinterpret_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(descriptor.data());
  const SID* owner = sid_at(descriptor, header->Owner);
  const std::size_t list_at = header->Dacl;
  if (owner == nullptr || (header->Control & SE_DACL_PRESENT) == 0 || list_at == 0 ||
      list_at + sizeof(ACL) > descriptor.size()) {
    return std::nullopt;
  }
  const auto* list = reinterpret_cast<const ACL*>(descriptor.data() + list_at);
  const std::size_t list_end = list_at + list->AclSize;
  if (list_end > descriptor.size()) return std::nullopt;
  ReadWriteBits bits;
  std::size_t at = list_at + sizeof(ACL);
  for (WORD i = 0; i < list->AceCount; ++i) {
    if (at + sizeof(ACE_HEADER) > list_end) return std::nullopt;
    const auto* entry = reinterpret_cast<const ACE_HEADER*>(descriptor.data() + at);
    if (entry->AceSize < sizeof(ACE_HEADER) || at + entry->AceSize > list_end) return std::nullopt;
    if (entry->AceType == ACCESS_ALLOWED_ACE_TYPE && (entry->AceFlags & INHERIT_ONLY_ACE) == 0) {
      const SID* sid = sid_at(descriptor, at + offsetof(ACCESS_ALLOWED_ACE, SidStart));
      const ACCESS_MASK mask = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(entry)->Mask;
      if (sid != nullptr && same_sid(*sid, *owner)) bits.owner |= read_write_bits(mask);
      if (sid != nullptr && same_sid(*sid, everyone)) bits.others |= read_write_bits(mask);
    }
    at += entry->AceSize;
  }
  return bits;
}

// A self-relative descriptor whose list gives `owner` (OWNER RIGHTS: the
// file's owner, on Windows) the owner's bits and Everyone the others', with
// WRITE_DAC and WRITE_OWNER for the owner, so that its creator may change it
// once more; with `with_owner`, `owner` owns it too (as Wine must be told).
std::string descriptor_of(const ReadWriteBits& bits, bool with_owner, const SID& owner = owner_rights) {
  const auto access = [](unsigned b) {
    return ((b & 4u) != 0 ? FILE_GENERIC_READ : 0u) | ((b & 2u) != 0 ? FILE_GENERIC_WRITE : 0u);
  };
  const std::pair<const SID*, ACCESS_MASK> grants[] = {
      {&owner, access(bits.owner) | READ_CONTROL | WRITE_DAC | WRITE_OWNER}, {&everyone, access(bits.others)}};
  const std::size_t entries = bits.others != 0 ? 2 : 1;
  const auto entry_size = [](const SID& sid) { return offsetof(ACCESS_ALLOWED_ACE, SidStart) + sid_size(sid); };
  std::size_t list_size = sizeof(ACL);
  for (std::size_t i = 0; i < entries; ++i) list_size += entry_size(*grants[i].first);

  SECURITY_DESCRIPTOR_RELATIVE header{};
  header.Revision = SECURITY_DESCRIPTOR_REVISION;
  header.Control = SE_SELF_RELATIVE | SE_DACL_PRESENT | SE_DACL_PROTECTED;
  header.Owner = with_owner ? sizeof header : 0;
  header.Dacl = static_cast<DWORD>(sizeof header + (with_owner ? sid_size(owner) : 0));
  const ACL list{ACL_REVISION, 0, static_cast<WORD>(list_size), static_cast<WORD>(entries), 0};
  std::string descriptor(header.Dacl + list_size, '\0');
  std::memcpy(descriptor.data(), &header, sizeof header);
  if (with_owner) std::memcpy(descriptor.data() + header.Owner, &owner, sid_size(owner));
  std::memcpy(descriptor.data() + header.Dacl, &list, sizeof list);
  std::size_t at = header.Dacl + sizeof list;
  for (std::size_t i = 0; i < entries; ++i) {
    const auto& [sid, mask] = grants[i];
    const ACE_HEADER entry{ACCESS_ALLOWED_ACE_TYPE, 0, static_cast<WORD>(entry_size(*sid))};
    std::memcpy(descriptor.data() + at, &entry, sizeof entry);
    std::memcpy(descriptor.data() + at + sizeof entry, &mask, sizeof mask);
    std::memcpy(descriptor.data() + at + offsetof(ACCESS_ALLOWED_ACE, SidStart), sid, sid_size(*sid));
    at += entry_size(*sid);
  }
  return descriptor;
}

// The user that Wine shows as the owner of this process's files (its token's
// user), asked once; none when it cannot be told. Kept without a destructor:
// a host may unload the library before its process exits.
const SID* wine_user() {
  struct User {
    bool known = false;
    alignas(SID) unsigned char sid[SECURITY_MAX_SID_SIZE] = {};
  };
  static const User user = [] {
    User asked;
    using Open = LONG(WINAPI*)(HANDLE, ACCESS_MASK, PHANDLE);
    using Query = LONG(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    const auto open = ntdll_function<Open>("NtOpenProcessToken");
    const auto query = ntdll_function<Query>("NtQueryInformationToken");
    HANDLE token = nullptr;
    if (open == nullptr || query == nullptr || open(GetCurrentProcess(), TOKEN_QUERY, &token) < 0) return asked;
    const Handle held{token};
    alignas(TOKEN_USER) char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    ULONG size = 0;
    if (query(token, TokenUser, buffer, sizeof buffer, &size) < 0) return asked;
    const auto* sid = static_cast<const SID*>(reinterpret_cast<const TOKEN_USER*>(buffer)->User.Sid);
    if (sid_size(*sid) > sizeof asked.sid) return asked;
    std::memcpy(asked.sid, sid, sid_size(*sid));
    asked.known = true;
    return asked;
  }();
  return user.known ? reinterpret_cast<const SID*>(user.sid) : nullptr;
}

// The copy's security. Never may anyone read the copy who may not read the
// file it replaces, and the file keeps its security.
//
// On Windows the copy is born with the replaced file's access control list,
// which names whom it lets in whoever owns the copy. Under Wine, where a mode
// means what it says only with its owner, a copy of a file of the saving
// user's is born with its bits; any other copy is its owner's alone until it
// is flushed, and then gets the bits (and is flushed again). A new bank's copy
// takes the directory's defaults.
class CopySecurity {
 public:
  // From the open bank file (opened with READ_CONTROL).
  static std::optional<CopySecurity> of(HANDLE file) {
    if (!under_wine()) {
      std::optional<std::string> replaced = query_security(file, DACL_SECURITY_INFORMATION);
      if (!replaced) return std::nullopt;
      return CopySecurity(std::move(*replaced), {});
    }
    const std::optional<std::string> shown =
        query_security(file, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
    const std::optional<ReadWriteBits> bits = shown ? wine_mode_bits(*shown) : std::nullopt;
    if (!bits) return std::nullopt;
    const SID* owner = sid_at(*shown, reinterpret_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(shown->data())->Owner);
    const bool users_own = owner != nullptr && wine_user() != nullptr && same_sid(*owner, *wine_user());
    std::string final_bits = descriptor_of(*bits, true);
    // Bits given at the birth of a file lose what the umask takes (a bank
    // that everyone may write would not stay so); given later they do not.
    if (users_own && (bits->others & 2u) == 0) return CopySecurity(std::move(final_bits), {});
    return CopySecurity(descriptor_of({6, 0}, true), bits->others != 0 ? std::move(final_bits) : std::string());
  }

  // What the copy is created with; it points into this.
  SECURITY_ATTRIBUTES attributes() { return {sizeof(SECURITY_ATTRIBUTES), born_.data(), FALSE}; }

  // Gives the flushed copy the security it was not born with; tells whether
  // that changed anything.
  bool finish(HANDLE copy, bool& changed) {
    if (after_flush_.empty()) return true;
    changed = true;
    return set_security(copy, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, after_flush_);
  }

 private:
  CopySecurity(std::string born, std::string after_flush)
      : born_(std::move(born)), after_flush_(std::move(after_flush)) {}
  std::string born_;  // self-relative descriptors
  std::string after_flush_;
};

// Under Wine a new lock file is given read and write for its owner and its
// group (an entry for the user who runs Wine sets both: a group-shared
// directory's members may lock, whatever the umask), and for everyone where
// the directory lets everyone write. Windows gives it the directory's
// inherited list itself.
void give_lock_file_mode(HANDLE lock_file, HANDLE directory) {
  if (!under_wine()) return;
  const std::optional<std::string> shown =
      query_security(directory, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
  const std::optional<ReadWriteBits> bits = shown ? wine_mode_bits(*shown) : std::nullopt;
  const std::optional<std::string> made = query_security(lock_file, OWNER_SECURITY_INFORMATION);
  const SID* user = made && made->size() >= sizeof(SECURITY_DESCRIPTOR_RELATIVE)
                        ? sid_at(*made, reinterpret_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(made->data())->Owner)
                        : nullptr;
  if (!bits || user == nullptr) return;
  std::string descriptor = descriptor_of({6, (bits->others & 2u) != 0 ? 6u : 0u}, false, *user);
  set_security(lock_file, DACL_SECURITY_INFORMATION, descriptor);
}

// Removes a file of the directory by the handle of what its name holds now,
// never through a link (Wine's DeleteFile of a link removes the target);
// what is no plain file here, or cannot be removed, stays.
void remove_here(const Directory& directory, std::string_view name) {
  const Handle file{CreateFileA(directory.path_of(name).c_str(), DELETE, share_all, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (!file.valid()) return;
  const std::optional<std::string> here = directory.name_here(file.get());
  if (!here || !same_name_ignoring_case(*here, name) || GetFileType(file.get()) != FILE_TYPE_DISK) return;
  FILE_DISPOSITION_INFO disposition{TRUE};
  SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
}

// How long ago a file was last written, from its directory entry.
std::chrono::seconds unwritten_for(const FILETIME& written) {
  FILETIME now_time{};
  GetSystemTimeAsFileTime(&now_time);
  const auto ticks = [](const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  return std::chrono::seconds((ticks(now_time) - ticks(written)) / 10'000'000);
}

// Removes the copies of bank file `name` that dead saves left, by the
// protocol's rule for what `lock` proves. Listed through the directory's
// handle, which costs no open.
void remove_dead_copies(const Directory& directory, std::string_view name, protocol::HeldLock lock) {
  alignas(FILE_FULL_DIR_INFO) char entries[16 * 1024];
  for (FILE_INFO_BY_HANDLE_CLASS next = FileFullDirectoryRestartInfo;
       GetFileInformationByHandleEx(directory.handle(), next, entries, sizeof entries); next = FileFullDirectoryInfo) {
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(entries + at);
      const std::string entry_name = ansi_name({entry->FileName, entry->FileNameLength / sizeof(WCHAR)});
      FILETIME written{entry->LastWriteTime.LowPart, static_cast<DWORD>(entry->LastWriteTime.HighPart)};
      const protocol::CopyKind kind = protocol::copy_kind(entry_name, name, true);
      const std::chrono::seconds age = unwritten_for(written);
      if (kind != protocol::CopyKind::none && (entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
          protocol::copy_removable(kind, lock, age)) {
        remove_here(directory, entry_name);
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
}

// What the bank's lock is on this file system.
enum class LockOutcome { locked, no_locks_here, failed };

// Pauses for a bounded wait's next try; a waitable timer, as Sleep counts
// whole milliseconds.
class Pause {
 public:
  Pause() = default;
  Pause(const Pause&) = delete;
  Pause& operator=(const Pause&) = delete;
  void operator()(std::chrono::microseconds pause) {
    if (!timer_.valid()) timer_ = Handle{CreateWaitableTimerA(nullptr, TRUE, nullptr)};
    LARGE_INTEGER due{};
    due.QuadPart = -10 * static_cast<LONGLONG>(pause.count());  // relative, in 100 ns
    if (timer_.valid() && SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE)) {
      WaitForSingleObject(timer_.get(), INFINITE);
    } else {
      Sleep(1);
    }
  }

 private:
  Handle timer_;
};

// The directory's lock file, opened without a link at its name being followed
// (one is refused, as is anything but a file on the disk), created when
// missing.
std::optional<Handle> open_lock_file(const Directory& directory) {
  const std::string path = directory.path_of(protocol::lock_file_name);
  // Open first, create only when missing: CREATE_NEW never follows a link,
  // but OPEN_ALWAYS would create a dangling link's target. A second try opens
  // what another creator made meanwhile.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Handle file{CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file.valid() && GetLastError() == ERROR_FILE_NOT_FOUND) {
      file = Handle{CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC | WRITE_OWNER, share_all,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
      if (!file.valid() && GetLastError() == ERROR_FILE_EXISTS) continue;
      if (file.valid()) give_lock_file_mode(file.get(), directory.handle());
    }
    if (!file.valid()) return std::nullopt;
    const std::optional<std::string> here = directory.name_here(file.get());
    if (!here || !same_name_ignoring_case(*here, protocol::lock_file_name) || !disk_file_size(file.get())) {
      return std::nullopt;
    }
    return file;
  }
  return std::nullopt;  // a dangling link at its name
}

// Holds the bank's byte of the lock file while it lives.
class BankLock {
 public:
  BankLock(HANDLE lock_file, std::string_view name) : file_(lock_file) {
    const std::uint64_t offset = protocol::lock_offset(name);
    overlapped_.Offset = static_cast<DWORD>(offset);
    overlapped_.OffsetHigh = static_cast<DWORD>(offset >> 32);
    protocol::LockWait wait;
    Pause pause;
    for (;;) {
      if (LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &overlapped_)) {
        outcome_ = LockOutcome::locked;
        return;
      }
      const DWORD error = GetLastError();
      if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
        outcome_ = LockOutcome::no_locks_here;
        return;
      }
      std::chrono::microseconds next{};
      if ((error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) || !wait.next_pause(next)) return;
      pause(next);
    }
  }
  BankLock(const BankLock&) = delete;
  BankLock& operator=(const BankLock&) = delete;
  ~BankLock() {
    if (outcome_ == LockOutcome::locked) UnlockFileEx(file_, 0, 1, 0, &overlapped_);
  }
  LockOutcome outcome() const { return outcome_; }

 private:
  HANDLE file_;
  OVERLAPPED overlapped_{};
  LockOutcome outcome_ = LockOutcome::failed;
};

// 64 bits that no other live save of the directory uses: the process, a
// count of its saves and the clock. A name taken all the same (by a save on
// another machine, or planted) is met by CREATE_NEW, and the next is tried.
std::uint64_t unique_bits() {
  static std::atomic<std::uint32_t> saves{0};
  LARGE_INTEGER clock{};
  QueryPerformanceCounter(&clock);
  const std::uint32_t mixed =
      (saves.fetch_add(1, std::memory_order_relaxed) * 0x9E37'79B9u) ^ static_cast<std::uint32_t>(clock.QuadPart);
  return (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) | mixed;
}

// A save's complete copy, flushed and still open: it is renamed over the
// bank file by its own handle, which costs Wine no second open, or removed.
class Copy {
 public:
  explicit Copy(Handle handle) : handle_(std::move(handle)) {}
  Copy(Copy&&) = default;
  Copy& operator=(Copy&&) = delete;
  ~Copy() {
    if (handle_.valid()) discard();
  }
  HANDLE get() const { return handle_.get(); }

  // Takes the place of `name` in `directory`, waiting out a program that
  // holds the file there without delete sharing (Wine: one that holds it
  // open at all), then is closed; false when it cannot.
  bool replace(const Directory& directory, std::string_view name) {
    const int length = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (length <= 0) return false;
    const std::size_t name_at = offsetof(FILE_RENAME_INFO, FileName);
    std::string buffer(name_at + sizeof(WCHAR) * (static_cast<std::size_t>(length) + 1), '\0');
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = directory.handle();
    rename->FileNameLength = static_cast<DWORD>(sizeof(WCHAR) * static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), rename->FileName, length);
    // Through ntdll: kernel32's FileRenameInfo takes the name as a path of
    // the current directory under Wine, and as given on Windows.
    using SetInformation = LONG(WINAPI*)(HANDLE, IO_STATUS_BLOCK*, PVOID, ULONG, int);
    using ToError = ULONG(WINAPI*)(LONG);
    static const auto set_information = ntdll_function<SetInformation>("NtSetInformationFile");
    static const auto to_error = ntdll_function<ToError>("RtlNtStatusToDosError");
    constexpr int rename_information = 10;  // FileRenameInformation
    if (set_information == nullptr || to_error == nullptr) return false;
    if (!retrying_while_shared(true, [&] {
          IO_STATUS_BLOCK status{};
          const LONG result =
              set_information(handle_.get(), &status, rename, static_cast<ULONG>(buffer.size()), rename_information);
          if (result >= 0) return true;
          SetLastError(to_error(result));
          return false;
        })) {
      return false;
    }
    return handle_.close();
  }

 private:
  // Removed by its handle: the name that it was made under is its own.
  void discard() {
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(handle_.get(), FileDispositionInfo, &disposition, sizeof disposition);
    handle_.close();
  }
  Handle handle_;
};

// Writes the complete copy under a new name of its own and flushes it. Once
// renamed it is the bank file, which loads and the next saves open while its
// handle is still open; no one may remove it meanwhile.
constexpr DWORD copy_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::optional<Copy> write_copy(const Directory& directory, std::string_view name,
                               const std::function<bool(HANDLE copy)>& put_bytes,
                               std::optional<CopySecurity>& security) {
  for (int attempt = 0; attempt < copy_name_tries; ++attempt) {
    SECURITY_ATTRIBUTES attributes{};
    if (security) attributes = security->attributes();
    Handle handle{CreateFileA(directory.path_of(protocol::copy_name(name, unique_bits())).c_str(),
                              GENERIC_WRITE | DELETE | WRITE_DAC | WRITE_OWNER, copy_sharing,
                              security ? &attributes : nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!handle.valid()) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return std::nullopt;
    }
    Copy copy(std::move(handle));
    const HANDLE written = copy.get();
    bool changed = false;
    bool done = put_bytes(written) && FlushFileBuffers(written);
    if (done && security) done = security->finish(written, changed) && (!changed || FlushFileBuffers(written));
    if (!done) return std::nullopt;
    return copy;
  }
  return std::nullopt;
}

// The bank file, opened for reading and writing (the check that it may be
// written: a read-only file fails here, although a move could replace it),
// waiting out a program that holds it; an invalid handle when there is none.
std::optional<Handle> open_bank_file(const std::string& path) {
  HANDLE opened = INVALID_HANDLE_VALUE;
  retrying_while_shared(false, [&] {
    opened = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, share_all, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return opened != INVALID_HANDLE_VALUE;
  });
  if (opened != INVALID_HANDLE_VALUE) return Handle{opened};
  if (GetLastError() == ERROR_FILE_NOT_FOUND) return Handle{};  // a dangling link is none too
  return std::nullopt;  // the directory is missing, or the file may not be written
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
  const std::size_t separator = path.find_last_of("\\/:");
  const std::optional<Directory> directory =
      Directory::open(separator == std::string::npos ? std::string(".\\") : path.substr(0, separator + 1));
  if (!directory) return false;
  std::string name = path.substr(separator + 1);
  const std::optional<Handle> lock_file = open_lock_file(*directory);
  if (!lock_file) return false;

  // The bank's lock is taken for the name at the path; a link there that
  // leads to another name of the directory is locked again by that name.
  // A link that leads out of the directory is not followed: Wine shows a
  // link to a file as that file, so a link planted by another user of a
  // shared directory could not be told from the owner's own.
  for (int names = 0;; ++names) {
    const BankLock lock(lock_file->get(), name);
    if (lock.outcome() == LockOutcome::failed) return false;

    std::optional<Handle> file = open_bank_file(path);
    if (!file) return false;
    std::optional<std::pair<std::uint64_t, LONGLONG>> old_state;
    if (file->valid()) {
      const std::optional<std::string> here = directory->name_here(file->get());
      if (!here) return false;
      if (!same_name_ignoring_case(*here, name)) {
        if (names > 0) return false;  // the link changed meanwhile
        name = *here;
        continue;
      }
      // Windows refuses to open a read-only file for writing; Wine, run by
      // root, opens one all the same.
      FILE_BASIC_INFO basic{};
      if (!GetFileInformationByHandleEx(file->get(), FileBasicInfo, &basic, sizeof basic) ||
          (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return false;
      }
      const std::optional<std::size_t> size = disk_file_size(file->get());
      old_state = size_and_write_time(file->get());
      if (!size || *size > size_max || !old_state) return false;
    }
    // Under Wine a lock granted may hold off only the saves of Wine's own
    // server: where the file system refuses byte-range locks, Wine answers
    // LockFileEx with success all the same.
    const protocol::HeldLock held = lock.outcome() != LockOutcome::locked ? protocol::HeldLock::none
                                    : under_wine()                        ? protocol::HeldLock::within_one_server
                                                                          : protocol::HeldLock::exclusive;
    remove_dead_copies(*directory, name, held);

    std::optional<FileSplice> splice;
    if (file->valid()) {
      std::uint64_t left = old_state->first;
      PresentFile present{left, [&](std::span<char> piece) {
                            const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), left));
                            const std::optional<std::size_t> got = read_up_to(file->get(), piece.data(), wanted);
                            if (got) left -= *got;
                            return got;
                          }};
      splice = edit(&present);
    } else {
      splice = edit(nullptr);
    }
    if (!splice) {
      // Nothing to change; the file and its name are made sure of all the
      // same, as a save killed after its move may have left them unflushed.
      return (!file->valid() || FlushFileBuffers(file->get())) && directory->flush();
    }
    // Its security is asked for only now, as an equal save needs none.
    std::optional<CopySecurity> security;
    if (file->valid() && !(security = CopySecurity::of(file->get()))) return false;
    // The old file stays open while the copy is made of it, and is closed
    // before the move: Wine refuses to move over a file held open.
    const auto put_bytes = [&](HANDLE copy) {
      if (!file->valid()) return write_spliced(copy, INVALID_HANDLE_VALUE, 0, *splice);
      return write_spliced(copy, file->get(), old_state->first, *splice) &&
             size_and_write_time(file->get()) == old_state;
    };
    std::optional<Copy> copy = write_copy(*directory, name, put_bytes, security);
    if (!copy || (file->valid() && !file->close()) || !copy->replace(*directory, name)) return false;
    // The file is replaced once the directory is flushed; a failure here may
    // leave the new file in place, which the next save's flush makes sure of.
    return directory->flush();
  }
}

}  // namespace keepvault::platform
