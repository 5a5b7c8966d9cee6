#pragma once
// What the store tests share: the built plug-in loaded beside the test
// program, the three vectors of one component instance, x87 control words,
// values as the processor holds them, and the Data directory beside the
// test program with its bank files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ext80/ext80.h"
#include "tests/host/plugin_host.h"
#include "tests/support/files.h"
#include "tests/support/long_double.h"

namespace keepvault::test {

// x87 control words: 64-bit precision, everything masked unless named.
inline constexpr std::uint16_t cw_default = 0x037F;  // to nearest
inline constexpr std::uint16_t cw_downward = 0x077F;
inline constexpr std::uint16_t cw_upward = 0x0B7F;
inline constexpr std::uint16_t cw_toward_zero = 0x0F7F;
inline constexpr std::uint16_t cw_trap_invalid = 0x037E;
inline constexpr std::uint16_t cw_trap_overflow = 0x0377;
inline constexpr std::uint16_t cw_trap_inexact = 0x035F;
inline constexpr std::uint16_t cw_upward_trap_overflow = 0x0B77;

// Encodings no arithmetic produces.
inline constexpr ext80::Ext80 signaling_nan{0xA000'0000'0000'0001ull, 0x7FFF};
inline constexpr ext80::Ext80 nan_with_payload{0xC123'4567'89AB'CDEFull, 0xFFFF};
inline constexpr ext80::Ext80 unnormal{0x4000'0000'0000'0000ull, 0x4000};
inline constexpr ext80::Ext80 pseudo_infinity{0, 0x7FFF};
inline constexpr ext80::Ext80 negative_zero{0, 0x8000};
inline constexpr ext80::Ext80 above_threshold{0xA000'0000'0000'0001ull, 0x4000};  // 2.5 + 2^-62

// The vectors of one component instance.
struct Vectors {
  std::array<unsigned char, 18 * ext80::bytes> input{};
  std::array<unsigned char, 16 * ext80::bytes> output{};
  std::array<unsigned char, 101 * ext80::bytes> instance{};

  static constexpr std::size_t write_strobe = 16;
  static constexpr std::size_t read_strobe = 17;
  static constexpr std::size_t previous_write = 50;
  static constexpr std::size_t previous_read = 51;
  static constexpr std::size_t bank = 100;

  void set_input(std::size_t i, ext80::Ext80 v) { ext80::write(ext80::element(input.data(), i), v); }
  void set_instance(std::size_t i, ext80::Ext80 v) { ext80::write(ext80::element(instance.data(), i), v); }
  void set_output(std::size_t i, ext80::Ext80 v) { ext80::write(ext80::element(output.data(), i), v); }
  ext80::Ext80 output_at(std::size_t i) const { return ext80::read(ext80::element(output.data(), i)); }
  ext80::Ext80 instance_at(std::size_t i) const { return ext80::read(ext80::element(instance.data(), i)); }
  ext80::Ext80 input_at(std::size_t i) const { return ext80::read(ext80::element(input.data(), i)); }

  // Both strobes high before this step and the given levels now.
  void arm(ext80::Ext80 write_now, ext80::Ext80 read_now);
  void set_bank(long double bank_number) { set_instance(bank, ext(bank_number)); }
  void fill_outputs(ext80::Ext80 v);
};

// The plug-in under test, loaded once per test program from beside it (or
// from the path in the environment variable KEEPVAULT_STORE_PLUGIN).
const PluginHost& plugin();

// One step of the instance under control word `cw`.
CallOutcome step(Vectors& v, std::uint16_t cw = cw_default);
// A falling /WR alone, a falling /RD alone: the save or load of bank `bank`.
CallOutcome save(Vectors& v, long double bank, std::uint16_t cw = cw_default);
CallOutcome load(Vectors& v, long double bank, std::uint16_t cw = cw_default);

// The Data directory beside the test program, made for one test and removed
// with everything in it afterwards.
class DataDirectory {
 public:
  explicit DataDirectory(bool create = true);
  ~DataDirectory();
  DataDirectory(const DataDirectory&) = delete;
  DataDirectory& operator=(const DataDirectory&) = delete;

  static std::string path();                            // "<exe dir>Data"
  static std::string bank_file(std::string_view bank);  // "<exe dir>Data<sep>Keepvault<bank>.ini"
  static bool exists();
};

char separator();
// The names of the files in the Data directory but its lock file, which
// holds no data and which any save may create.
std::string data_listing();

// "Memory<i>".
std::string key(std::size_t i);

// A bank file in the profile service's own form: section Permanent with the
// sixteen keys, key i holding texts[i].
std::string bank_file_text(const std::vector<std::string>& texts);
std::vector<std::string> repeated(const std::string& text);

// The message of a save that cannot write the file at `path`.
std::string expected_message(const std::string& path);

// How a call ended, in words: "returned", "write failed: <message>", ...
std::string describe(const CallOutcome& o);

// The text the bank file gives a key, read by the profile service's rules
// as far as these tests need them (canonical files only).
std::optional<std::string> key_text(const std::string& file, std::string_view key);

}  // namespace keepvault::test
