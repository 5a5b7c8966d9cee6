// The plug-in's image as a loader sees it: seven exports at fixed ordinals,
// its module name, two imported modules, no TLS directory.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/win32/conformance/pe_image.h"

namespace keepvault::test {
namespace {

const std::vector<PeExport> expected_exports = {
    {"OutputName", 1}, {"InputName", 2}, {"Calculate", 3}, {"NumOutputs", 4},
    {"NumInputs", 5},  {"SimStop", 6},   {"SimStart", 7},
};

std::vector<PeExport> by_ordinal(std::vector<PeExport> exports) {
  std::sort(exports.begin(), exports.end(), [](const PeExport& a, const PeExport& b) { return a.ordinal < b.ordinal; });
  return exports;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const PeImage& plugin() {
  static const PeImage image = read_pe_image(KEEPVAULT_PLUGIN_PATH);
  return image;
}

TEST(PluginImage, IsA32BitDll) {
  EXPECT_EQ(plugin().machine, pe_machine_i386);
  EXPECT_NE(plugin().characteristics & pe_file_dll, 0);
}

TEST(PluginImage, ExportsExactlyTheSevenNamesAtTheirOrdinals) {
  EXPECT_EQ(plugin().ordinal_base, 1u);
  EXPECT_EQ(plugin().exported_function_count, expected_exports.size()) << "exports without a name";
  EXPECT_EQ(by_ordinal(plugin().named_exports), expected_exports);
}

TEST(PluginImage, ExportDirectoryNamesTheModuleKeepvaultDll) {
  EXPECT_EQ(plugin().export_module_name, "Keepvault.dll");
}

TEST(PluginImage, ImportsOnlyKernel32AndMsvcrt) {
  std::vector<std::string> modules;
  for (const std::string& m : plugin().imported_modules) modules.push_back(lower(m));
  std::sort(modules.begin(), modules.end());
  EXPECT_EQ(modules, (std::vector<std::string>{"kernel32.dll", "msvcrt.dll"}));
}

TEST(PluginImage, HasNoTlsDirectory) { EXPECT_FALSE(plugin().has_tls_directory); }

// The loader itself agrees: each ordinal leads where its name does.
TEST(PluginImage, LoaderResolvesEachOrdinalToItsName) {
  HMODULE module = LoadLibraryA(KEEPVAULT_PLUGIN_PATH);
  ASSERT_NE(module, nullptr);
  for (const PeExport& e : expected_exports) {
    const FARPROC by_name = GetProcAddress(module, e.name.c_str());
    EXPECT_NE(by_name, nullptr) << e.name;
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal)), by_name) << e.name;
  }
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(expected_exports.size() + 1)), nullptr);
  FreeLibrary(module);
}

// The reader against an image whose tables are known: the hand-written
// fixture plug-in, linked against kernel32 alone.
TEST(PeReader, ReadsTheFixturePlugin) {
  const PeImage fixture = read_pe_image(KEEPVAULT_FIXTURE_PATH);
  EXPECT_EQ(fixture.machine, pe_machine_i386);
  EXPECT_EQ(lower(fixture.export_module_name), "keepvault_fixture_sound.dll");
  EXPECT_EQ(fixture.ordinal_base, 1u);
  EXPECT_EQ(by_ordinal(fixture.named_exports), expected_exports);
  ASSERT_EQ(fixture.imported_modules.size(), 1u);
  EXPECT_EQ(lower(fixture.imported_modules[0]), "kernel32.dll");
  EXPECT_FALSE(fixture.has_tls_directory);
}

// A program built with the MinGW start files has a TLS directory: the reader
// sees one where there is one.
TEST(PeReader, SeesTheTlsDirectoryOfThisProgram) {
  char self[MAX_PATH];
  ASSERT_NE(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  EXPECT_TRUE(read_pe_image(self).has_tls_directory);
}

TEST(PeReader, RefusesAFileThatIsNoImage) {
  const std::string path = "not_an_image.bin";
  std::ofstream(path, std::ios::binary) << "MZ but nothing after";
  EXPECT_THROW(read_pe_image(path), std::runtime_error);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace keepvault::test
