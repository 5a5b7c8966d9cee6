// The plug-in's version resource, read back by Windows' own version calls
// (version.dll), says the project's version: the numbers and the texts.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keepvault::test {
namespace {

class PluginVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(KEEPVAULT_PLUGIN_PATH, &ignored);
    ASSERT_NE(size, 0u) << "no version resource (error " << GetLastError() << ")";
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoA(KEEPVAULT_PLUGIN_PATH, 0, size, block_.data()));
  }

  // The value at `query` in the resource, or null when it has none.
  const void* value(const char* query, UINT* length = nullptr) {
    void* found = nullptr;
    UINT found_length = 0;
    if (!VerQueryValueA(block_.data(), query, &found, &found_length)) return nullptr;
    if (length != nullptr) *length = found_length;
    return found;
  }

  // A text of the English (U.S.), Unicode block, which Translation names.
  std::string text(const std::string& name) {
    const auto* found = static_cast<const char*>(value(("\\StringFileInfo\\040904B0\\" + name).c_str()));
    return found == nullptr ? "(none)" : found;
  }

 private:
  std::vector<char> block_;
};

TEST_F(PluginVersion, NumbersAreTheProjectVersion) {
  UINT length = 0;
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value("\\", &length));
  ASSERT_NE(fixed, nullptr);
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const DWORD most = MAKELONG(KEEPVAULT_PROJECT_VERSION_MINOR, KEEPVAULT_PROJECT_VERSION_MAJOR);
  const DWORD least = MAKELONG(0, KEEPVAULT_PROJECT_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, most);
  EXPECT_EQ(fixed->dwFileVersionLS, least);
  EXPECT_EQ(fixed->dwProductVersionMS, most);
  EXPECT_EQ(fixed->dwProductVersionLS, least);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
}

TEST_F(PluginVersion, TextsAreTheProjectVersionAndTheModule) {
  UINT length = 0;
  const auto* translation = static_cast<const WORD*>(value("\\VarFileInfo\\Translation", &length));
  ASSERT_NE(translation, nullptr);
  ASSERT_EQ(length, 2 * sizeof(WORD));
  EXPECT_EQ(translation[0], 0x0409);  // English (U.S.)
  EXPECT_EQ(translation[1], 1200);    // Unicode
  EXPECT_EQ(text("FileVersion"), KEEPVAULT_PROJECT_VERSION);
  EXPECT_EQ(text("ProductVersion"), KEEPVAULT_PROJECT_VERSION);
  EXPECT_EQ(text("OriginalFilename"), "Keepvault.dll");
  EXPECT_EQ(text("ProductName"), "Keepvault");
}

}  // namespace
}  // namespace keepvault::test
