// The decimal mark the plug-in takes from the user's locale while it loads:
// run under a German locale, whose decimal separator is the comma.

#include <gtest/gtest.h>

#include <string>

#include "tests/store/store_harness.h"

namespace keepvault::test {
namespace {

TEST(StoreDecimalComma, SavesAndLoadsTheLocalesMark) {
  DataDirectory data;
  Vectors v;
  v.set_input(0, ext(2.5L));
  v.set_input(1, ext(1e20L));
  ASSERT_EQ(save(v, 1).kind, CallOutcome::Kind::returned);
  const std::string file = read_file(DataDirectory::bank_file("1")).value_or("");
  EXPECT_EQ(key_text(file, "Memory0"), "2,5") << "the plug-in must be loaded under LC_ALL=de_DE.UTF-8";
  EXPECT_EQ(key_text(file, "Memory1"), "1E20") << "no fraction, no mark";
  v.fill_outputs(ext(-9.0L));
  ASSERT_EQ(load(v, 1).kind, CallOutcome::Kind::returned);
  EXPECT_EQ(v.output_at(0), ext(2.5L));
  EXPECT_EQ(v.output_at(1), ext(1e20L));
}

TEST(StoreDecimalComma, ReadsAFileWrittenUnderThePoint) {
  DataDirectory data;
  write_file(DataDirectory::bank_file("2"), "[Permanent]\r\nMemory0=2.5\r\nMemory1=-0.125\r\n");
  Vectors v;
  v.fill_outputs(ext(-9.0L));
  ASSERT_EQ(load(v, 2).kind, CallOutcome::Kind::returned);
  EXPECT_EQ(v.output_at(0), ext(2.5L));
  EXPECT_EQ(v.output_at(1), ext(-0.125L));
  EXPECT_EQ(v.output_at(2), ext(0.0L));
}

}  // namespace
}  // namespace keepvault::test
