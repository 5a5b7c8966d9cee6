// The bank file's path from the executable's path and the bank number.

#include "store/bank_file_path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace keepvault {
namespace {

// For conventions without two-byte characters: each byte stands for itself, so a 0x5C is a
// backslash wherever it occurs.
bool no_lead_bytes(unsigned char) { return false; }

// Code page 932 (Shift JIS): lead bytes 0x81-0x9F and 0xE0-0xFC.
bool shift_jis_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The flag is true where a drive colon ends the directory as a backslash does: "C:host.exe" keeps
// "C:".
constexpr store::PathConvention windows_paths{'\\', true, no_lead_bytes};
// Differs from windows_paths only in its lead bytes, so the two cases that share the executable
// "C:\\ab\\x\x95\x5Cy.exe" show the code page's effect alone: here the directory ends after "ab",
// there after the byte 0x95.
constexpr store::PathConvention shift_jis_paths{'\\', true, shift_jis_lead_byte};
// With the flag false a colon is part of a name, and so is a backslash, since only the slash
// delimits.
constexpr store::PathConvention posix_paths{'/', false, no_lead_bytes};

// The smallest value has no positive counterpart in 64 bits: its digits, 9223372036854775808, are
// one more than int64_max, so a conversion that negates first would overflow.
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

// One row of the table. The convention is a pointer to one of the constants above and must not be
// null, since the test dereferences it; why is the text printed when the row fails.
struct StorePathCase {
  const char* why;
  const store::PathConvention* convention;
  std::string executable;
  std::int64_t bank;
  std::string expected;
};

// "\x95\x5C" is one Shift JIS character (U+8868) whose second byte is a backslash.
const StorePathCase store_path_cases[] = {
    {"directory kept with its delimiter", &windows_paths, "E:\\Apps\\host.exe", 3, "E:\\Apps\\Data\\Keepvault3.ini"},
    {"negative bank with its minus sign", &windows_paths, "E:\\Apps\\host.exe", -12,
     "E:\\Apps\\Data\\Keepvault-12.ini"},
    {"bank zero is one digit", &windows_paths, "E:\\Apps\\host.exe", 0, "E:\\Apps\\Data\\Keepvault0.ini"},
    {"no delimiter: no directory", &windows_paths, "host.exe", 3, "Data\\Keepvault3.ini"},
    {"empty executable path", &windows_paths, "", 3, "Data\\Keepvault3.ini"},
    {"a drive colon ends the directory", &windows_paths, "C:host.exe", 3, "C:Data\\Keepvault3.ini"},
    {"the last delimiter counts, colon or backslash", &windows_paths, "C:\\a:b\\c:host.exe", 1,
     "C:\\a:b\\c:Data\\Keepvault1.ini"},
    {"slash is no delimiter on Windows", &windows_paths, "C:\\a/host.exe", 1, "C:\\Data\\Keepvault1.ini"},
    {"UNC path", &windows_paths, "\\\\server\\share\\host.exe", 7, "\\\\server\\share\\Data\\Keepvault7.ini"},
    {"smallest int64", &windows_paths, "E:\\h.exe", int64_min, "E:\\Data\\Keepvault-9223372036854775808.ini"},
    {"largest int64", &windows_paths, "E:\\h.exe", int64_max, "E:\\Data\\Keepvault9223372036854775807.ini"},
    {"DBCS trail byte 0x5C is not a delimiter", &shift_jis_paths, "C:\\ab\\x\x95\x5Cy.exe", 3,
     "C:\\ab\\Data\\Keepvault3.ini"},
    {"DBCS trail byte 0x5C at the end of a directory name", &shift_jis_paths, "C:\\\x95\x5C\\host.exe", 3,
     "C:\\\x95\x5C\\Data\\Keepvault3.ini"},
    {"without a DBCS code page the same byte is a delimiter", &windows_paths, "C:\\ab\\x\x95\x5Cy.exe", 3,
     "C:\\ab\\x\x95\\Data\\Keepvault3.ini"},
    {"a lone lead byte at the end is a single byte", &shift_jis_paths, "C:\\a\\\x95", 3, "C:\\a\\Data\\Keepvault3.ini"},
    {"a single-byte katakana (0xA0-0xDF) is no lead byte", &shift_jis_paths, "C:\\\xB1\\\x95\x5C\\h.exe", 3,
     "C:\\\xB1\\\x95\x5C\\Data\\Keepvault3.ini"},
    {"POSIX: slash is the delimiter", &posix_paths, "/opt/host/bin/host", 3, "/opt/host/bin/Data/Keepvault3.ini"},
    {"POSIX: backslash and colon are name bytes", &posix_paths, "/opt/a\\b:c/host", -1,
     "/opt/a\\b:c/Data/Keepvault-1.ini"},
    {"POSIX: no delimiter", &posix_paths, "host", 3, "Data/Keepvault3.ini"},
};

// EXPECT_EQ does not stop at a failure, so one run reports every row that disagrees. For
// "C:\\a:b\\c:host.exe" and bank 1, the last delimiter is the colon after "c", so everything up to
// and including it stays and "Data\\Keepvault1.ini" follows.
TEST(StorePath, FromExecutablePathAndBank) {
  for (const StorePathCase& c : store_path_cases) {
    EXPECT_EQ(store::bank_file_path(c.executable, c.bank, *c.convention), c.expected) << c.why;
  }
}

}  // namespace
}  // namespace keepvault
