#pragma once
// What a loader sees of a DLL before it runs any of it, read straight from
// the file: machine, export directory, imported modules, TLS directory.

#include <cstdint>
#include <string>
#include <vector>

namespace keepvault::test {

struct PeExport {
  std::string name;
  std::uint32_t ordinal;  // ordinal base + index into the address table
  friend bool operator==(const PeExport&, const PeExport&) = default;
};

struct PeImage {
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;
  std::string export_module_name;
  std::uint32_t ordinal_base = 0;
  std::uint32_t exported_function_count = 0;  // named or not
  std::vector<PeExport> named_exports;        // in the order of the name table
  std::vector<std::string> imported_modules;  // in the order of the import directory
  bool has_tls_directory = false;
};

inline constexpr std::uint16_t pe_machine_i386 = 0x014C;
inline constexpr std::uint16_t pe_file_dll = 0x2000;

// Throws std::runtime_error when the file cannot be read or is not a 32-bit
// PE image.
PeImage read_pe_image(const std::string& path);

}  // namespace keepvault::test
