// kvbank as a user runs it, on bank files written by the plug-in through
// kvhost and on files broken by hand.

#include <gtest/gtest.h>

#include <sstream>

#include "sandbox.h"

namespace keepvault::tools::test {
namespace {

namespace fs = std::filesystem;

bool has_line(const std::string& output, const std::string& line) {
  return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

// The bank, index and value columns of an export.
std::vector<std::string> values_of(const std::string& csv) {
  std::vector<std::string> rows;
  std::istringstream lines(csv);
  for (std::string line; std::getline(lines, line);) rows.push_back(line.substr(0, line.rfind(',')));
  return rows;
}

// Every way a key can load as 0.0 without holding zero, beside keys that load
// as they should; the file's odd letter case and blanks are the profile
// service's business and load as the service reads them.
const char* const broken_bank =
    "[Permanent]\r\n"
    "Memory0=2.5\r\n"
    "Memory2=\r\n"
    "Memory3=abc\r\n"
    "Memory4=1E4999\r\n"
    "Memory5=1E400\r\n"
    "Memory6=0\r\n"
    " memory7 = -1.5 \r\n"
    "Memory8=7\r\n"
    "Memory9=7\r\n"
    "Memory10=7\r\n"
    "Memory11=7\r\n"
    "Memory12=7\r\n"
    "Memory13=7\r\n"
    "Memory14=7\r\n"
    "Memory15=7\r\n"
    "[Other]\r\n"
    "Memory1=9\r\n";

TEST(Kvbank, CheckNamesEveryKeyThatLoadsAsZeroWithoutHoldingIt) {
  const Sandbox box;
  write_file(box.bank_file(4), broken_bank);
  const ProcessResult r = box.kvbank({"check"}, true);
  EXPECT_EQ(r.exit_status, 1) << r.output;
  const std::string file = box.bank_file(4).string();
  const std::vector<std::string> expected = {
      file + " Memory1: key missing: loads as 0.0",
      file + " Memory2: empty: loads as 0.0",
      file + " Memory3: not a number: loads as 0.0 (\"abc\")",
      file + " Memory4: beyond the extended range: loads as 0.0 (\"1E4999\")",
      "4 key(s) load as 0.0 without holding zero",
  };
  std::string all;
  for (const std::string& line : expected) all += line + "\n";
  EXPECT_EQ(r.output, all);
}

struct ShownKey {
  const char* key;
  const char* text;    // as shown: quoted, or "-" when missing
  const char* loaded;  // the value the load gives
  const char* note;
};

TEST(Kvbank, ShowGivesEachKeysTextValueAndReason) {
  const Sandbox box;
  write_file(box.bank_file(4), broken_bank);
  const ProcessResult r = box.kvbank({"show", "4"}, true);
  ASSERT_EQ(r.exit_status, 0) << r.output;
  const ShownKey keys[] = {
      {"Memory0", "\"2.5\"", "2.5", ""},
      {"Memory1", "-", "0", "key missing: loads as 0.0"},
      {"Memory2", "\"\"", "0", "empty: loads as 0.0"},
      {"Memory3", "\"abc\"", "0", "not a number: loads as 0.0"},
      {"Memory4", "\"1E4999\"", "0", "beyond the extended range: loads as 0.0"},
      {"Memory5", "\"1E400\"", "inf", "beyond the double range: loads as an infinity, or fails where overflow traps"},
      {"Memory6", "\"0\"", "0", ""},
      {"Memory7", "\"-1.5\"", "-1.5", ""},
  };
  std::istringstream lines(r.output);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "bank 4: " + box.bank_file(4).string());
  for (const ShownKey& k : keys) {
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream words(line);
    std::string key, text, loaded, note;
    words >> key >> text >> loaded;
    std::getline(words >> std::ws, note);
    EXPECT_EQ(key, k.key);
    EXPECT_EQ(text, k.text) << line;
    EXPECT_EQ(loaded, k.loaded) << line;
    EXPECT_EQ(note, k.note) << line;
  }
}

TEST(Kvbank, CheckPassesBanksThePluginSaved) {
  const Sandbox box;
  ASSERT_EQ(box.kvhost(source_path("tools/examples/save.kvs")).exit_status, 0);
  const ProcessResult r = box.kvbank({"check"}, true);
  EXPECT_EQ(r.exit_status, 0) << r.output;
  EXPECT_EQ(r.output, "0 key(s) load as 0.0 without holding zero\n");
}

TEST(Kvbank, ListsTheFilesThePluginWouldUseInBankOrder) {
  const Sandbox box;
  for (const char* name : {"Keepvault3.ini", "Keepvault-12.ini", "Keepvault0.ini", "Keepvault03.ini",
                           "Keepvault+4.ini", "Keepvault.ini", "notes.txt"}) {
    write_file(box.data() / name, "[Permanent]\r\nMemory0=1\r\n");
  }
  const ProcessResult r = box.kvbank({"list"}, true);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.output, "-12\t" + box.bank_file(-12).string() + "\n0\t" + box.bank_file(0).string() + "\n3\t" +
                          box.bank_file(3).string() + "\n");
}

TEST(Kvbank, ListWithoutDataDirectorySaysSo) {
  const Sandbox box(false);
  const ProcessResult r = box.kvbank({"list"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.output.find("no Data directory"), std::string::npos) << r.output;
}

// The values of one save, in the forms a user types: the same literals on
// kvhost's pins and in kvbank set must give the same file, byte for byte.
const std::vector<std::string> sixteen_values = {
    "2.5", "-0.1", "0x1.8p1", "-0", "inf", "-inf", "nan", "1e-320",
    "0.30000000000000004", "123456789012345678", "1e400", "-2.5e-310", "0.0001", "1e15", "7", "0x1p-1074"};

TEST(Kvbank, SetWritesAsTheSaveOfThePlugin) {
  const Sandbox saved;
  std::string script = "step bank=6 /WR=5";
  for (std::size_t i = 0; i < sixteen_values.size(); ++i) script += " W" + std::to_string(i) + "=" + sixteen_values[i];
  write_file(saved.dir() / "save16.kvs", script + "\nstep /WR=0\n");
  ASSERT_EQ(saved.kvhost(saved.dir() / "save16.kvs").exit_status, 0);

  const Sandbox set;
  std::vector<std::string> args = {"set", "6"};
  for (std::size_t i = 0; i < sixteen_values.size(); ++i) args.push_back(std::to_string(i) + "=" + sixteen_values[i]);
  const ProcessResult r = set.kvbank(args);
  ASSERT_EQ(r.exit_status, 0) << r.output;
  EXPECT_EQ(read_file(set.bank_file(6)), read_file(saved.bank_file(6)));
}

TEST(Kvbank, SetRefusesWhatIsNoKeyOrValue) {
  const Sandbox box;
  for (const char* bad : {"16=1", "x=1", "0=abc", "0", "-1=2"}) {
    const ProcessResult r = box.kvbank({"set", "1", bad});
    EXPECT_EQ(r.exit_status, 2) << bad;
    EXPECT_NE(r.output.find("is not INDEX=VALUE"), std::string::npos) << r.output;
  }
  EXPECT_FALSE(fs::exists(box.bank_file(1)));
}

TEST(Kvbank, ExportedBanksImportIntoTheSameFiles) {
  const Sandbox source;
  ASSERT_EQ(source.kvhost(source_path("tools/examples/save.kvs")).exit_status, 0);
  ASSERT_EQ(source.kvbank({"set", "-2", "0=0.1", "1=1e-320", "15=-7"}).exit_status, 0);
  const ProcessResult exported = source.kvbank({"export"}, true);
  ASSERT_EQ(exported.exit_status, 0);
  EXPECT_TRUE(exported.output.starts_with("bank,index,value,text\n-2,0,0.1,0.1\n-2,1,1e-320,9.99988867182683E-321\n"))
      << exported.output;
  EXPECT_TRUE(has_line(exported.output, "3,2,1e+300,1E300")) << exported.output;

  const Sandbox target;
  write_file(target.dir() / "banks.csv", exported.output);
  const ProcessResult imported = target.kvbank({"import", (target.dir() / "banks.csv").string()});
  ASSERT_EQ(imported.exit_status, 0) << imported.output;
  // Bank -2 was set in part: its other keys come back as the 0 they loaded as.
  EXPECT_EQ(values_of(target.kvbank({"export"}, true).output), values_of(exported.output));
  EXPECT_EQ(read_file(target.bank_file(3)), read_file(source.bank_file(3)));
}

TEST(Kvbank, ImportNamesTheLineItCannotRead) {
  const Sandbox box;
  write_file(box.dir() / "bad.csv", "bank,index,value,text\n1,0,2.5,2.5\n1,16,1,1\n");
  const ProcessResult r = box.kvbank({"import", (box.dir() / "bad.csv").string()});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.output.find("line 3: not BANK,INDEX,VALUE[,TEXT]"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace keepvault::tools::test
