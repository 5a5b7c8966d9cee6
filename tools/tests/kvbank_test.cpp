// kvbank as a user runs it, on bank files written by the plug-in through
// kvhost and on files broken by hand.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#if !defined(_WIN32)
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "keepvault/version.h"
#include "sandbox.h"
#include "store/bank_file.h"

namespace keepvault::tools::test {
namespace {

namespace fs = std::filesystem;

bool has_line(const std::string& output, const std::string& line) {
  // The line break put in front lets the first line match like the others. With one on both sides
  // a line must match in full, and a last line without its line end is not found.
  return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

// The bank, index and value columns of an export.
std::vector<std::string> values_of(const std::string& csv) {
  std::vector<std::string> rows;
  std::istringstream lines(csv);
  // The cut is at the last comma, so "3,2,1e+300,1E300" becomes "3,2,1e+300". A line with no comma
  // is kept whole.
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
  // Memory5 and Memory6 are in the file but not in the expected list: 1E400 loads as an infinity,
  // and 0 really holds zero. Memory1 counts as missing although [Other] has a key of that name.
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
  // The whole output is compared, so an extra line for a key that loads as it should, or lines out
  // of key order, would fail here as well.
  EXPECT_EQ(r.output, all);
}

// A line of show: the key, its text (quoted, or "-" when missing), the value
// the load gives and the note on why it loads as 0.0.
struct ShownKey {
  std::string key, text, loaded, note;
};

// The key lines of show's output, after its heading.
std::vector<ShownKey> shown_keys(const std::string& output) {
  std::istringstream lines(output);
  std::string line;
  std::getline(lines, line);
  std::vector<ShownKey> keys;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    ShownKey k;
    // Extraction stops at blanks, so this works only while a key's quoted text holds none, as in
    // the table below.
    words >> k.key >> k.text >> k.loaded;
    // The padding before the note is skipped first. When a key has no note the read fails at the
    // end of the line and leaves note empty, which is what the table gives for such keys.
    std::getline(words >> std::ws, k.note);
    keys.push_back(k);
  }
  return keys;
}

// Whether a text is a number beyond the extended range or no number at all is
// the library's scan to say, the one ParseValue reads with; the letter case
// and blanks of a line are the profile service's.
TEST(Kvbank, ShowGivesEachKeysTextValueAndReasonAsTheLibraryReadsThem) {
  // A row's position is its key number, so a row put in the middle renumbers those after it. The
  // two exponent rows turn on one rule: 4999 is read whole because 499 is still below 500 when the
  // last 9 comes, while 5000 stops at 500 and leaves a 0 that makes the text no number.
  const struct {
    const char* line;  // of key i in the bank's section, or none
    const char* text;
    const char* loaded;
    const char* note;
    const char* why;
  } keys[] = {
      {"Memory0=2.5", "\"2.5\"", "2.5", "", "a number"},
      {nullptr, "-", "0", "key missing: loads as 0.0", "only in another section"},
      {"Memory2=", "\"\"", "0", "empty: loads as 0.0", "present, empty"},
      {"Memory3=abc", "\"abc\"", "0", "not a number: loads as 0.0", "no number"},
      {"Memory4=1E4999", "\"1E4999\"", "0", "beyond the extended range: loads as 0.0", "the largest exponent read"},
      {"Memory5=1E400", "\"1E400\"", "inf",
       "beyond the double range: loads as an infinity, or fails where overflow traps", "an ext80, not a double"},
      {" memory6 = -1.5 ", "\"-1.5\"", "-1.5", "", "the service's case and blanks"},
      {"Memory7=0E5000", "\"0E5000\"", "0", "not a number: loads as 0.0",
       "exponent digits are taken while below 500: the last 0 is left over"},
      {"Memory8=1E-5000", "\"1E-5000\"", "0", "not a number: loads as 0.0", "the same below"},
      {"Memory9=1E-4999", "\"1E-4999\"", "0", "", "a number below the smallest subnormal: a zero"},
      {"Memory10=2,5", "\"2,5\"", "2.5", "", "a comma is a decimal separator under any mark"},
      {"Memory11=1E", "\"1E\"", "1", "", "an exponent without digits"},
      {"Memory12=.", "\".\"", "0", "", "the separator alone is a zero"},
      {"Memory13=inf", "\"inf\"", "0", "not a number: loads as 0.0", "only the words FormatValue writes"},
      {"Memory14=-INF", "\"-INF\"", "-inf", "", "one of them"},
      {"Memory15=-1.79769313486232E308", "\"-1.79769313486232E308\"", "-1.7976931348623157e+308", "",
       "the text a save writes for the largest doubles loads as the largest double"},
  };
  std::string file = "[Permanent]\r\n";
  for (const auto& k : keys) {
    // A row without a line is left out of the section. Key 1 is such a row, and the [Other]
    // section written below holds a Memory1=9 that must not stand in for it.
    if (k.line != nullptr) file += std::string(k.line) + "\r\n";
  }
  const Sandbox box;
  write_file(box.bank_file(4), file + "[Other]\r\nMemory1=9\r\n");
  const ProcessResult r = box.kvbank({"show", "4"}, true);
  ASSERT_EQ(r.exit_status, 0) << r.output;
  // The heading is checked here because shown_keys throws the first line away.
  EXPECT_TRUE(r.output.starts_with("bank 4: " + box.bank_file(4).string() + "\n")) << r.output;
  const std::vector<ShownKey> shown = shown_keys(r.output);
  // This must stop the test when it fails: the loop below indexes shown by the table's positions.
  ASSERT_EQ(shown.size(), std::size(keys)) << r.output;
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_EQ(shown[i].key, "Memory" + std::to_string(i));
    EXPECT_EQ(shown[i].text, keys[i].text) << keys[i].why;
    EXPECT_EQ(shown[i].loaded, keys[i].loaded) << keys[i].text << ": " << keys[i].why;
    EXPECT_EQ(shown[i].note, keys[i].note) << keys[i].text << ": " << keys[i].why;
  }
}

TEST(Kvbank, CheckPassesBanksThePluginSaved) {
  const Sandbox box;
  ASSERT_EQ(box.kvhost(source_path("tools/examples/save.kvs")).exit_status, 0);
  const ProcessResult r = box.kvbank({"check"}, true);
  EXPECT_EQ(r.exit_status, 0) << r.output;
  // The summary line is printed even when there is nothing to count, and the exit status is then 0
  // instead of 1.
  EXPECT_EQ(r.output, "0 key(s) load as 0.0 without holding zero\n");
}

TEST(Kvbank, ListsTheFilesThePluginWouldUseInBankOrder) {
  const Sandbox box;
  // Only Keepvault3, Keepvault-12 and Keepvault0 spell a bank number the way the plug-in's own
  // file names do. A leading zero, a plus sign or no number at all makes a file that belongs to no
  // bank, so those must stay out of the list.
  for (const char* name : {"Keepvault3.ini", "Keepvault-12.ini", "Keepvault0.ini", "Keepvault03.ini", "Keepvault+4.ini",
                           "Keepvault.ini", "notes.txt"}) {
    write_file(box.data() / name, "[Permanent]\r\nMemory0=1\r\n");
  }
  // Whatever stands at a bank file's path is the plug-in's to try.
  fs::create_directory(box.bank_file(7));
  const ProcessResult r = box.kvbank({"list"}, true);
  EXPECT_EQ(r.exit_status, 0);
  // The order is by number, with -12 before 0, and not the order in which the files were made. The
  // directory made for bank 7 is listed like a file.
  EXPECT_EQ(r.output, "-12\t" + box.bank_file(-12).string() + "\n0\t" + box.bank_file(0).string() + "\n3\t" +
                          box.bank_file(3).string() + "\n7\t" + box.bank_file(7).string() + "\n");
}

TEST(Kvbank, ListWithoutDataDirectorySaysSo) {
  // The argument asks for a sandbox without the Data directory that the other tests start with.
  const Sandbox box(false);
  const ProcessResult r = box.kvbank({"list"});
  // Status 1, not the 2 of a usage error: the command line is right, but there is nothing to list.
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.output.find("no Data directory"), std::string::npos) << r.output;
}

// The values of one save, in the forms a user types: the same literals on
// kvhost's pins and in kvbank set must give the same file, byte for byte.
const std::vector<std::string> sixteen_values = {"2.5",
                                                 "-0.1",
                                                 "0x1.8p1",
                                                 "-0",
                                                 "inf",
                                                 "-inf",
                                                 "nan",
                                                 "1e-320",
                                                 "0.30000000000000004",
                                                 "123456789012345678",
                                                 "1e400",
                                                 "-2.5e-310",
                                                 "0.0001",
                                                 "1e15",
                                                 "7",
                                                 "0x1p-1074"};

TEST(Kvbank, SetWritesAsTheSaveOfThePlugin) {
  const Sandbox saved;
  std::string script = "step bank=6 /WR=5";
  // Appends W0=2.5, W1=-0.1 and so on, which puts the values on the first step's line. The
  // script's second step then takes /WR from 5 to 0.
  for (std::size_t i = 0; i < sixteen_values.size(); ++i) script += " W" + std::to_string(i) + "=" + sixteen_values[i];
  write_file(saved.dir() / "save16.kvs", script + "\nstep /WR=0\n");
  ASSERT_EQ(saved.kvhost(saved.dir() / "save16.kvs").exit_status, 0);

  // A second sandbox keeps the two files apart: set has to create the bank itself instead of
  // editing the one that the plug-in saved.
  const Sandbox set;
  std::vector<std::string> args = {"set", "6"};
  for (std::size_t i = 0; i < sixteen_values.size(); ++i) args.push_back(std::to_string(i) + "=" + sixteen_values[i]);
  const ProcessResult r = set.kvbank(args);
  ASSERT_EQ(r.exit_status, 0) << r.output;
  // The bytes are compared, not the loaded values, so a difference in the text of a number shows
  // too. The list includes cases where that is likely: 1e400 is beyond the double range, 0x1p-1074
  // is the smallest positive double, and 123456789012345678 has more digits than a double can
  // hold.
  EXPECT_EQ(read_file(set.bank_file(6)), read_file(saved.bank_file(6)));
}

TEST(Kvbank, ExportedBanksImportIntoTheSameFiles) {
  const Sandbox source;
  ASSERT_EQ(source.kvhost(source_path("tools/examples/save.kvs")).exit_status, 0);
  // Adds a bank that set writes to the one the plug-in saved, so the export covers both writers
  // and a negative bank number.
  ASSERT_EQ(source.kvbank({"set", "-2", "0=0.1", "1=1e-320", "15=-7"}).exit_status, 0);
  const ProcessResult exported = source.kvbank({"export"}, true);
  ASSERT_EQ(exported.exit_status, 0);
  // The value and text columns may spell one number differently. Doubles near 1e-320 lie about
  // 4.94E-324 apart, and the nearest one, 2024 of these steps, is 9.99988867182683E-321 to 15
  // digits: both columns name the same double.
  EXPECT_TRUE(exported.output.starts_with("bank,index,value,text\n-2,0,0.1,0.1\n-2,1,1e-320,9.99988867182683E-321\n"))
      << exported.output;
  EXPECT_TRUE(has_line(exported.output, "3,2,1e+300,1E300")) << exported.output;

  const Sandbox target;
  write_file(target.dir() / "banks.csv", exported.output);
  const ProcessResult imported = target.kvbank({"import", (target.dir() / "banks.csv").string()});
  ASSERT_EQ(imported.exit_status, 0) << imported.output;
  // The text column is cut from both sides, so this compares what the banks hold. The two checks
  // after it are stricter and want the same bytes in each file.
  EXPECT_EQ(values_of(target.kvbank({"export"}, true).output), values_of(exported.output));
  EXPECT_EQ(read_file(target.bank_file(3)), read_file(source.bank_file(3)));
  EXPECT_EQ(read_file(target.bank_file(-2)), read_file(source.bank_file(-2)));
}

// A file's bytes, or a note that there is none.
std::string file_or_none(const fs::path& path) { return fs::exists(path) ? read_file(path) : "(no file)"; }

TEST(Kvbank, UsageErrorsSayWhatWasWrong) {
  const Sandbox box;
  const struct {
    std::vector<std::string> args;  // after --data DIR
    std::string message;
  } cases[] = {
      {{}, "a COMMAND is needed"},
      {{"bogus"}, "unknown command \"bogus\""},
      {{"--verbose", "list"}, "unknown option --verbose"},
      {{"--data"}, "--data needs a directory"},
      {{"list", "1"}, "list takes no operand: \"1\" is one too many"},
      {{"check", "x"}, "check takes no operand: \"x\" is one too many"},
      {{"show"}, "show needs one BANK"},
      {{"show", "abc"}, "\"abc\" is not a bank number"},
      {{"show", "1", "2"}, "show takes one BANK: \"2\" is one too many"},
      {{"export", "1", "0x2"}, "\"0x2\" is not a bank number"},
      {{"set", "1"}, "set needs BANK and INDEX=VALUE..."},
      {{"set", "+1", "0=1"}, "\"+1\" is not a bank number"},
      {{"import"}, "import needs one FILE"},
      {{"import", "a.csv", "b.csv"}, "import takes one FILE: \"b.csv\" is one too many"},
  };
  for (const auto& c : cases) {
    // One sandbox serves the whole table, since a command line that is refused leaves nothing
    // behind for the next case to trip over.
    const ProcessResult r = box.kvbank(c.args);
    // Status 2 means that what the user gave is wrong; failures of the system, such as an
    // unreadable file, give 1 in the tests below.
    EXPECT_EQ(r.exit_status, 2) << c.message;
    // The message must come first and the usage text after it. The usage text itself is not
    // compared beyond its first words, so it can be reworded without a change here.
    EXPECT_TRUE(r.output.starts_with("kvbank: " + c.message + "\nusage: kvbank")) << r.output;
  }
}

TEST(Kvbank, PrintsItsVersionAndUsageOnRequest) {
  const Sandbox box;
  const ProcessResult version = box.kvbank({"--version"}, true);
  EXPECT_EQ(version.exit_status, 0);
  // The macro is the one the program is built with, so a new version number needs no change in
  // this test.
  EXPECT_EQ(version.output, std::string("kvbank ") + KEEPVAULT_VERSION + "\n");
  for (const char* help : {"-h", "--help"}) {
    const ProcessResult r = box.kvbank({help}, true);
    EXPECT_EQ(r.exit_status, 0) << help;
    EXPECT_TRUE(r.output.starts_with("usage: kvbank")) << r.output;
    EXPECT_NE(r.output.find("--version"), std::string::npos) << r.output;
  }
}

// set reads every assignment before it writes: one that is wrong leaves the
// bank file as it was.
TEST(Kvbank, SetRefusesWhatIsNoKeyOrValueAndWritesNothing) {
  const Sandbox box;
  const std::string before = "[Permanent]\r\nMemory0=1\r\n";
  write_file(box.bank_file(1), before);
  // 1e5000 is refused where 1e400 is accepted elsewhere, because the extended range ends near
  // 1.2e4932. The last two rows start with a good assignment: writing as the words are read would
  // already have put 2 into key 0 before the second word is found to be wrong. A key given twice
  // is an error even though each value is good.
  const struct {
    std::vector<std::string> assignments;
    std::string message;
  } cases[] = {
      {{"0=abc"}, "0=abc: \"abc\" is not a value"},
      {{"0=1e5000"}, "0=1e5000: \"1e5000\" is not a value"},
      {{"0="}, "0=: \"\" is not a value"},
      {{"16=1"}, "16=1: \"16\" is not a key index (0 to 15)"},
      {{"-1=2"}, "-1=2: \"-1\" is not a key index (0 to 15)"},
      {{"x=1"}, "x=1: \"x\" is not a key index (0 to 15)"},
      {{"0"}, "0: not INDEX=VALUE"},
      {{"0=2", "1=abc"}, "1=abc: \"abc\" is not a value"},
      {{"0=2", "0=3"}, "0=3: bank 1 key 0 is given twice (first as 0=2)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"set", "1"};
    args.insert(args.end(), c.assignments.begin(), c.assignments.end());
    const ProcessResult r = box.kvbank(args);
    EXPECT_EQ(r.exit_status, 2) << c.message;
    // Here the output is the message alone, without the usage text that follows an error in the
    // command's shape.
    EXPECT_EQ(r.output, "kvbank: " + c.message + "\n");
    EXPECT_EQ(read_file(box.bank_file(1)), before) << c.message;
    // Nor is a bank created.
    args[1] = "2";
    // Only the status is checked for bank 2, because the message of the last case names the bank
    // and would differ from the table.
    EXPECT_EQ(box.kvbank(args).exit_status, 2) << c.message;
    EXPECT_FALSE(fs::exists(box.bank_file(2))) << c.message;
  }
}

// A bank that set creates holds what a save writes: every key, 0 where none
// is given. A bank that has a file changes only in the keys given.
TEST(Kvbank, SetCreatesAWholeBankAndEditsOnlyTheKeysGiven) {
  const Sandbox saved;
  write_file(saved.dir() / "save.kvs", "step bank=6 /WR=5 W3=2.5 W15=-1\nstep /WR=0\n");
  ASSERT_EQ(saved.kvhost(saved.dir() / "save.kvs").exit_status, 0);
  const Sandbox set;
  // The keys are given in the order 15, 3 while the save has 3 before 15. The files must still
  // match, so the order of the words must not reach the file.
  ASSERT_EQ(set.kvbank({"set", "6", "15=-1", "3=2.5"}).exit_status, 0);
  EXPECT_EQ(read_file(set.bank_file(6)), read_file(saved.bank_file(6)));

  write_file(set.bank_file(7), "[Permanent]\r\nMemory1=abc\r\n");
  ASSERT_EQ(set.kvbank({"set", "7", "0=1"}).exit_status, 0);
  // The new key goes after the last line of the section, not into number order, and Memory1=abc
  // stays although it is no number. None of the other fourteen keys is added, unlike in a bank
  // that set creates.
  EXPECT_EQ(read_file(set.bank_file(7)), "[Permanent]\r\nMemory1=abc\r\nMemory0=1\r\n");
}

// An import of CSV as spreadsheets and systems write it gives the files that
// set gives for the same keys.
TEST(Kvbank, ImportReadsEveryLineEndAByteOrderMarkAndQuotedFields) {
  const Sandbox reference;
  ASSERT_EQ(reference.kvbank({"set", "1", "0=2.5", "1=-7"}).exit_status, 0);
  ASSERT_EQ(reference.kvbank({"set", "2", "15=0.1"}).exit_status, 0);
  // The quoted case puts a comma, a doubled quote and a line break into the text column, yet the
  // files must match the reference: the text is read past, and only bank, index and value count.
  // The last case has a record of bank 2 between two of bank 1, so the records of one bank need
  // not stand together.
  const struct {
    std::string csv;
    bool from_standard_input;
    const char* why;
  } cases[] = {
      {"bank,index,value,text\n1,0,2.5,2.5\n1,1,-7,-7\n2,15,0.1,0.1\n", false, "LF"},
      {"bank,index,value,text\r\n1,0,2.5,2.5\r\n1,1,-7,-7\r\n2,15,0.1,0.1\r\n", false, "CR LF"},
      {"bank,index,value,text\r1,0,2.5,2.5\r1,1,-7,-7\r2,15,0.1,0.1\r", false, "CR"},
      {"\xEF\xBB\xBF"
       "bank,index,value,text\r\n1,0,2.5,2.5\r\n1,1,-7,-7\r\n2,15,0.1,0.1",
       false, "a byte order mark; no line end after the last line"},
      {"\"bank\",\"index\",\"value\",\"text\"\n\"1\",\"0\",\"2.5\",\"a \"\"b\"\", "
       "c\"\n1,1,-7,\"two\r\nlines\"\n\n2,15,0.1\n",
       false, "quoted fields, a quote and a line break in one, an empty line, no text"},
      {"1,1,-7\r2,15,0.1\r1,0,2.5\r", true, "standard input; no header; the banks in any order"},
  };
  for (const auto& c : cases) {
    // A new sandbox for each case, so that files left by an earlier one cannot make a failed
    // import look right.
    const Sandbox box;
    const std::string csv = (box.dir() / "banks.csv").string();
    write_file(csv, c.csv);
    const ProcessResult r =
        c.from_standard_input ? box.kvbank({"import", "-"}, Redirection{csv, {}, true}) : box.kvbank({"import", csv});
    EXPECT_EQ(r.exit_status, 0) << c.why << '\n' << r.output;
    EXPECT_EQ(file_or_none(box.bank_file(1)), read_file(reference.bank_file(1))) << c.why;
    EXPECT_EQ(file_or_none(box.bank_file(2)), read_file(reference.bank_file(2))) << c.why;
  }
}

// import reads the whole CSV before it writes: a record that is wrong,
// named by the line it starts on, writes nothing.
TEST(Kvbank, ImportNamesTheLineItCannotReadAndWritesNothing) {
  const struct {
    std::string csv;
    std::string message;  // after "FILE:"
  } cases[] = {
      {"bank,index,value,text\n1,0,2.5,2.5\n1,16,1,1\n", "3: \"16\" is not a key index (0 to 15)"},
      {"1,0,2.5\r2,1,abc\r", "2: \"abc\" is not a value"},
      {"2,0,2.5,\"two\r\nlines\"\r\nx,1,2\r\n", "3: \"x\" is not a bank number"},
      {"2,0\n", "1: 2 field(s), not BANK,INDEX,VALUE[,TEXT]"},
      {"2,0,1,1,1\n", "1: 5 field(s), not BANK,INDEX,VALUE[,TEXT]"},
      {"1,0,1\n2,0,1\n1,0,2\n", "3: bank 1 key 0 is given twice (first on line 1)"},
      {"2,0,1\n2,1,\"2\n", "2: a quoted field is not closed"},
      {"bank,index,value\nbank,index,value\n", "2: \"bank\" is not a bank number"},
  };
  const Sandbox box;
  const std::string before = "[Permanent]\r\nMemory5=9\r\n";
  // Bank 1 has a file and bank 2 has none. The cases name one or both, so an early write would
  // show either as an edit of the first or as the creation of the second.
  write_file(box.bank_file(1), before);
  const std::string csv = (box.dir() / "bad.csv").string();
  for (const auto& c : cases) {
    write_file(csv, c.csv);
    const ProcessResult r = box.kvbank({"import", csv});
    EXPECT_EQ(r.exit_status, 2) << c.message;
    EXPECT_EQ(r.output, "kvbank: " + csv + ":" + c.message + "\n");
    EXPECT_EQ(read_file(box.bank_file(1)), before) << c.message;
    EXPECT_FALSE(fs::exists(box.bank_file(2))) << c.message;
  }
}

TEST(Kvbank, ImportRefusesAFileItCannotRead) {
  const Sandbox box;
  const std::string missing = (box.dir() / "missing.csv").string(), directory = box.dir().string();
  const ProcessResult no_file = box.kvbank({"import", missing});
  EXPECT_EQ(no_file.exit_status, 1);
  // The system's reason is part of the expected text. The status is 1 because the command line
  // itself is in order.
  EXPECT_EQ(no_file.output, "kvbank: " + missing + ": cannot read: No such file or directory\n");
  // Tested apart from the missing file because Linux lets a program open a directory for reading
  // and refuses only the read that follows. Without a check of that read, the directory would pass
  // for an empty CSV.
  const ProcessResult not_a_file = box.kvbank({"import", directory});
  EXPECT_EQ(not_a_file.exit_status, 1);
  EXPECT_EQ(not_a_file.output, "kvbank: " + directory + ": cannot read: Is a directory\n");
}

#if !defined(_WIN32)
// kvbank as another user than root, through setpriv, where the tests run as
// root; as themselves otherwise.
ProcessResult kvbank_as_other_user(const Sandbox& box, const std::vector<std::string>& args) {
  std::vector<std::string> command;
  // Root passes the permission checks on files, so under root a file without read permission would
  // still be read and the tests that rely on a refusal would prove nothing. The ids are numbers
  // and need no account on the machine, and clearing the groups keeps root's group rights from
  // leaking through.
  if (::geteuid() == 0) command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  // Runs the program that lies in the sandbox directory under the file name of KVTEST_KVBANK.
  command.push_back((box.dir() / fs::path(KVTEST_KVBANK).filename()).string());
  // This builds the command line itself instead of calling box.kvbank, so it has to name the data
  // directory.
  command.insert(command.end(), {"--data", box.data().string()});
  command.insert(command.end(), args.begin(), args.end());
  return run_process(command);
}
#endif

// A bank file that the store cannot read loads as 0.0 in every key: kvbank
// says so with the system's reason, and no command takes it for a bank
// without a file.
void expect_unreadable(const Sandbox& box, std::int64_t bank, const std::string& reason,
                       const std::function<ProcessResult(const std::vector<std::string>&)>& kvbank) {
  // The caller must have made bank 1 with set before this: the export of two banks and the count
  // of check below both depend on it.
  const std::string file = box.bank_file(bank).string(), number = std::to_string(bank);
  const std::string message = "kvbank: cannot read " + file + ": " + reason + "\n";
  const std::vector<std::string> refused[] = {
      {"show", number}, {"export"}, {"export", "1", number}, {"set", number, "0=1"}};
  for (const auto& args : refused) {
    const ProcessResult r = kvbank(args);
    EXPECT_EQ(r.exit_status, 1) << args[0] << ' ' << reason;
    // The message is the whole output. For the export of bank 1 and the unreadable bank, this
    // means that no row of bank 1 appears either, although that bank can be read.
    EXPECT_EQ(r.output, message) << args[0];
  }
  const ProcessResult check = kvbank({"check"});
  // Unlike the commands above, check does not stop at the file. It reports it as one finding and
  // still prints its summary.
  EXPECT_EQ(check.exit_status, 1) << check.output;
  EXPECT_TRUE(has_line(check.output, file + ": cannot read: " + reason + "; every key loads as 0.0")) << check.output;
  // The 16 are the keys of the unreadable bank. Bank 1 adds none, since set created it whole, with
  // a written 0 in the keys that were not given.
  EXPECT_TRUE(has_line(check.output, "16 key(s) load as 0.0 without holding zero")) << check.output;
}

TEST(Kvbank, NamesABankFileItCannotReadAndWhy) {
  // Binds a sandbox to the function type that expect_unreadable takes. The sandbox is held by
  // reference, so it must outlive the returned function, as it does in the blocks below.
  const auto in = [](const Sandbox& box) {
    return [&box](const std::vector<std::string>& args) { return box.kvbank(args); };
  };
  {
    const Sandbox box;
    ASSERT_EQ(box.kvbank({"set", "1", "0=1"}).exit_status, 0);
    fs::create_directory(box.bank_file(5));
    expect_unreadable(box, 5, "Is a directory", in(box));
  }
#if !defined(_WIN32)
  {
    const Sandbox box;
    ASSERT_EQ(box.kvbank({"set", "1", "0=1"}).exit_status, 0);
    // A plain blocking open of a FIFO waits for a writer, and none ever comes here. A kvbank that
    // opened the path before finding out what it is would hang instead of failing the check.
    ASSERT_EQ(::mkfifo(box.bank_file(5).c_str(), 0644), 0);
    expect_unreadable(box, 5, "not a regular file", in(box));
  }
  {
    // As a user who may not read the file: as root, through setpriv.
    const Sandbox box;
    ASSERT_EQ(box.kvbank({"set", "1", "0=1"}).exit_status, 0);
    write_file(box.bank_file(5), "[Permanent]\r\nMemory0=1\r\n");
    // The mode is taken away after the write, as the file could not be filled by an ordinary user
    // afterwards.
    fs::permissions(box.bank_file(5), fs::perms::none);
    const auto as_other_user = [&box](const std::vector<std::string>& args) { return kvbank_as_other_user(box, args); };
    expect_unreadable(box, 5, "Permission denied", as_other_user);
  }
#endif
}

TEST(Kvbank, FailsWhenItCannotWriteItsOutput) {
  const Sandbox box;
  ASSERT_EQ(box.kvbank({"set", "4", "0=1"}).exit_status, 0);
  // Each write to this device fails with "no space left", which gives a full disk without needing
  // one.
  const std::string full = machine_file("/dev/full");
  // The version and usage texts are in the list because they leave the program by the same
  // standard output. Such short texts can sit in a buffer until the end, so the error may appear
  // only when the output is flushed.
  const std::vector<std::string> commands[] = {{"list"}, {"show", "4"}, {"check"}, {"export"}, {"--version"}, {"-h"}};
  for (const auto& args : commands) {
    // Standard output goes to the device, so the message compared below must have come by standard
    // error.
    const ProcessResult r = box.kvbank(args, Redirection{{}, full, true});
    EXPECT_EQ(r.exit_status, 1) << args[0];
    EXPECT_EQ(r.output, "kvbank: cannot write standard output: No space left on device\n") << args[0];
  }
}

#if !defined(_WIN32)
// A small tmpfs, filled: as root.
TEST(Kvbank, FailsWhenTheDiskIsFull) {
  const Sandbox box;
  // Bank 4 is on the ordinary disk and gives the export something to write.
  ASSERT_EQ(box.kvbank({"set", "4", "0=1"}).exit_status, 0);
  const fs::path disk = box.dir() / "disk";
  fs::create_directory(disk);
  // Mounting needs privileges that an ordinary user or a container may lack; the test is then
  // skipped, not failed.
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  {
    std::ofstream fill(disk / "fill", std::ios::binary);
    const std::string block(4096, 'x');
    // The flush after each block matters: without it a block could wait in the stream's buffer,
    // and the loop would go on after the disk is full. The inner scope closes the file before
    // kvbank runs.
    while (fill << block && fill.flush()) {
    }
  }
  const std::string csv = (disk / "banks.csv").string(), bank = (disk / "Keepvault1.ini").string();
  const ProcessResult to_disk = box.kvbank({"export"}, Redirection{{}, csv, true});
  // The --data given here is expected to take the place of the sandbox's own, so that the bank
  // file falls on the full disk.
  const ProcessResult into_disk = box.kvbank({"--data", disk.string(), "set", "1", "0=1"});
  ::umount(disk.c_str());
  EXPECT_EQ(to_disk.exit_status, 1);
  EXPECT_EQ(to_disk.output, "kvbank: cannot write standard output: No space left on device\n");
  EXPECT_EQ(into_disk.exit_status, 1);
  EXPECT_EQ(into_disk.output, "kvbank: cannot write " + bank + ": No space left on device\n");
}
#endif

// A bank that Notepad saved as "UTF-8": the mark before its header hides the
// section from Windows' profile service, and so from the plug-in. check names
// the mark; a save removes it and edits the section, never appending a
// second one; the keys then load again.
TEST(Kvbank, NamesAByteOrderMarkThatHidesTheBankAndASaveRemovesIt) {
  const Sandbox box;
  // Without the mark these two keys would load as 1.5 and 2, so a zero below can only come from
  // the hidden section. The [Other] section has a letter outside ASCII to show that a save leaves
  // foreign bytes alone.
  const std::string section = "[Permanent]\r\nMemory0=1,5\r\nMemory1=2\r\n[Other]\r\nk=\xC3\xA4\r\n";
  write_file(box.bank_file(5), "\xEF\xBB\xBF" + section);
  const ProcessResult check = box.kvbank({"check"}, true);
  EXPECT_EQ(check.exit_status, 1);
  // The file holds two keys, but the count is 16: with the section hidden, no key of the bank is
  // found.
  EXPECT_EQ(check.output, box.bank_file(5).string() +
                              ": the UTF-8 byte order mark before the section header hides the section, as Windows "
                              "reads the file; every key loads as 0.0 (the next save removes the mark)\n"
                              "16 key(s) load as 0.0 without holding zero\n");
  const ProcessResult show = box.kvbank({"show", "5"}, true);
  // The text column shows "-", as for a key that is missing, and the note gives the mark as the
  // reason.
  EXPECT_NE(show.output.find("Memory0   -     0                       hidden by the UTF-8 byte order mark before its "
                             "section header: loads as 0.0\n"),
            std::string::npos)
      << show.output;

  write_file(box.dir() / "load.kvs", "step bank=5 /RD=5\nstep /RD=0\nexpect R0=0 R1=0\n");
  EXPECT_EQ(box.kvhost(box.dir() / "load.kvs").exit_status, 0) << "the plug-in reads as Windows does";
  write_file(box.dir() / "save.kvs", "step bank=5 W0=1.5 W1=3 /WR=5\nstep /WR=0\n");
  ASSERT_EQ(box.kvhost(box.dir() / "save.kvs").exit_status, 0);
  std::string saved = "[Permanent]\r\nMemory0=1.5\r\nMemory1=3\r\n";
  // The save writes all sixteen keys: the first two are replaced in their places, and Memory2 to
  // Memory15 follow as 0 before [Other] begins.
  for (int i = 2; i < 16; ++i) saved += "Memory" + std::to_string(i) + "=0\r\n";
  EXPECT_EQ(read_file(box.bank_file(5)), saved + "[Other]\r\nk=\xC3\xA4\r\n") << "one section; [Other] as it was";
  // The same load as before the save, now expecting the saved values. It shows that the plug-in
  // itself finds the section again, not just that the bytes look right.
  write_file(box.dir() / "load.kvs", "step bank=5 /RD=5\nstep /RD=0\nexpect R0=1.5 R1=3\n");
  EXPECT_EQ(box.kvhost(box.dir() / "load.kvs").exit_status, 0);
  EXPECT_EQ(box.kvbank({"check"}).exit_status, 0);
}

#if !defined(_WIN32)
// The store says only that it could not write: kvbank finds the reason
// again, and the file stays as it was. (Under Wine the tests run as root, who
// may write every file.)
TEST(Kvbank, WriteFailuresNameTheSystemsReason) {
  const std::string bank_text = "[Permanent]\r\nMemory0=1\r\n";
  const struct {
    std::function<void(const Sandbox&)> arrange;
    std::string reason;
    const char* why;
  } cases[] = {
      {[](const Sandbox&) {}, "Permission denied", "a directory the user may not write"},
      {[](const Sandbox& box) {
         // Replacing a file by renaming another over it needs write permission on the directory
         // alone. With the directory open to everyone and the file read-only, this case shows that
         // the file's own mode is respected too.
         fs::permissions(box.data(), fs::perms::all);
         fs::permissions(box.bank_file(1), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       "Permission denied", "a read-only file in a directory the user may write"},
  };
  for (const auto& c : cases) {
    const Sandbox box;
    write_file(box.bank_file(1), bank_text);
    c.arrange(box);
    // Read after the arrangement, so that what is compared at the end is the state kvbank found.
    const std::string before = read_file(box.bank_file(1));
    const std::vector<std::string> args = {"set", "1", "0=2"};
    const ProcessResult r = kvbank_as_other_user(box, args);
    EXPECT_EQ(r.exit_status, 1) << c.why;
    EXPECT_EQ(without_cr(r.output), "kvbank: cannot write " + box.bank_file(1).string() + ": " + c.reason + "\n")
        << c.why;
    EXPECT_EQ(read_file(box.bank_file(1)), before) << c.why;
    // The bank file must be the one file in the data directory: a temporary file from the failed
    // write would make the count 2.
    EXPECT_EQ(box.data_files().size(), 1u) << c.why << ": nothing is left beside the bank file";
  }
}

#endif

TEST(Kvbank, ABankFileTooLargeIsReportedWithItsSizeAndTheLimit) {
  const Sandbox box;
  write_file(box.bank_file(2), "[Permanent]\r\nMemory0=1\r\n");
  // One byte over the limit, the smallest size that must be refused. 64 MiB is 67108864 bytes,
  // hence the 67108865 in the message, which is written out below and has to change if the limit
  // does.
  fs::resize_file(box.bank_file(2), store::bank_file_size_max + 1);
  const ProcessResult r = box.kvbank({"show", "2"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.output, "kvbank: cannot read " + box.bank_file(2).string() +
                          ": too large: 67108865 bytes, over the 64 MiB of a bank file\n");
}

// An export holds the banks that have a file, and nothing for one that has
// none: importing it creates no bank.
TEST(Kvbank, ExportNamesTheBanksThatHaveNoFileAndInventsNoRows) {
  const Sandbox box;
  ASSERT_EQ(box.kvbank({"set", "3", "0=1"}).exit_status, 0);
  const std::string none = "kvbank: bank 7 has no file (" + box.bank_file(7).string() + "): not exported\n";
  const ProcessResult some = box.kvbank({"export", "3", "7"});
  // A named bank without a file is reported but does not fail the export as long as another bank
  // gave rows.
  EXPECT_EQ(some.exit_status, 0);
  EXPECT_TRUE(some.output.starts_with(none + "bank,index,value,text\n3,0,1,1\n")) << some.output;
  // A row of bank 7 would start a line with "7,", so the search includes the line break before it.
  EXPECT_EQ(some.output.find("\n7,"), std::string::npos) << some.output;
  const ProcessResult nothing = box.kvbank({"export", "7"});
  EXPECT_EQ(nothing.exit_status, 1);
  // With no bank to export, even the header line is left out, and the status is 1.
  EXPECT_EQ(nothing.output, none);
  EXPECT_FALSE(fs::exists(box.bank_file(7)));
}

// After "--" every word is an operand, a negative bank number included; the
// options may also follow the command.
TEST(Kvbank, TakesEveryWordAfterTwoDashesAsAnOperand) {
  const Sandbox box;
  // This is the lowest 64-bit number. Its magnitude, 9223372036854775808, does not fit in the
  // signed type, so a reader that takes the digits first and negates them afterwards would
  // overflow.
  const ProcessResult set = box.kvbank({"set", "--", "-9223372036854775808", "0=4"});
  ASSERT_EQ(set.exit_status, 0) << set.output;
  EXPECT_TRUE(fs::exists(box.bank_file(INT64_MIN)));
  // Here the two dashes come before the command, so the command's name is itself read as an
  // operand.
  const ProcessResult show = box.kvbank({"--", "show", "-9223372036854775808"}, true);
  EXPECT_EQ(show.exit_status, 0) << show.output;
  EXPECT_NE(show.output.find("Memory0   \"4\""), std::string::npos) << show.output;
  // The option stands after the command but before the dashes; behind them, --separator would be
  // taken for a bank.
  const ProcessResult exported = box.kvbank({"export", "--separator", ";", "--", "-9223372036854775808"}, true);
  EXPECT_EQ(exported.exit_status, 0);
  EXPECT_TRUE(exported.output.starts_with("bank;index;value;text\n-9223372036854775808;0;4;4\n")) << exported.output;
}

// A CSV as a German spreadsheet writes it: a byte order mark, CR LF, ';'
// between the fields and decimal commas, quoted or not.
const char* const german_csv =
    "\xEF\xBB\xBF"
    "bank;index;value;text\r\n"
    "4;0;\"-14,25\";-14,25\r\n"
    "4;1;2,5;\r\n"
    "4;2;1e300;\r\n";

TEST(Kvbank, ImportReadsTheSeparatorAndDecimalCommaOfSpreadsheets) {
  const Sandbox reference;
  ASSERT_EQ(reference.kvbank({"set", "4", "0=-14.25", "1=2.5", "2=1e300"}).exit_status, 0);
  // Cutting after the first line break removes the byte order mark together with the header, so
  // the cases built from this text start with their first record or with the sep= line.
  const std::string without_header = std::string(german_csv).substr(std::string(german_csv).find("\n") + 1);
  // The first four cases hold the same records and differ in how the separator becomes known. The
  // last uses ',' between the fields, where a decimal comma must be quoted to stay inside its
  // value.
  const struct {
    std::string csv;
    std::vector<std::string> options;
    const char* why;
  } cases[] = {
      {german_csv, {}, "the separator of the header"},
      {"sep=;\r\n" + without_header, {}, "a sep= line and no header"},
      {without_header, {"--separator", ";"}, "--separator"},
      {without_header, {"--separator=;"}, "--separator="},
      {"bank,index,value\n4,0,\"-14,25\"\n4,1,\"2,5\"\n4,2,1e300\n", {}, "',' with quoted decimal commas"},
  };
  for (const auto& c : cases) {
    const Sandbox box;
    write_file(box.dir() / "german.csv", c.csv);
    // The options go before the command here, the other place where they are accepted.
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"import", (box.dir() / "german.csv").string()});
    const ProcessResult r = box.kvbank(args);
    EXPECT_EQ(r.exit_status, 0) << c.why << '\n' << r.output;
    EXPECT_EQ(file_or_none(box.bank_file(4)), read_file(reference.bank_file(4))) << c.why;
  }
  // Read with the wrong separator, a record is one field: the message says
  // which separator would read it.
  const Sandbox box;
  write_file(box.dir() / "german.csv", without_header);
  const ProcessResult r = box.kvbank({"import", (box.dir() / "german.csv").string()});
  EXPECT_EQ(r.exit_status, 2);
  // The first record is 4;0;"-14,25";-14,25. Split at ',', the comma between the quotes does not
  // count and the one in the last number does, which gives the 2 fields of the message.
  EXPECT_EQ(r.output, "kvbank: " + (box.dir() / "german.csv").string() +
                          ":1: 2 field(s), not BANK,INDEX,VALUE[,TEXT] (fields are separated by ',' here;"
                          " --separator ';' reads this file)\n");
  EXPECT_FALSE(fs::exists(box.bank_file(4)));
  // A decimal comma in set, as in the CSV.
  ASSERT_EQ(box.kvbank({"set", "4", "0=-14,25", "1=2,5", "2=1e300"}).exit_status, 0);
  // The reference was set with decimal points, so the file's text must not depend on which of the
  // two marks the user typed.
  EXPECT_EQ(read_file(box.bank_file(4)), read_file(reference.bank_file(4)));
}

#if !defined(_WIN32)
// Out to the spreadsheet and back, under a German locale: the export writes
// the locale's decimal comma with ';' between the fields, and the
// spreadsheet's save of it (a byte order mark, CR LF) imports into the same
// files.
TEST(Kvbank, RoundTripsThroughAGermanSpreadsheet) {
  const auto german = [](const Sandbox& box, const std::vector<std::string>& args) {
    // The locale is set through env for the child process alone, and the tests keep their own. The
    // machine must have de_DE.UTF-8 installed for the commas below to appear.
    std::vector<std::string> command = {"env", "LC_ALL=de_DE.UTF-8",
                                        (box.dir() / fs::path(KVTEST_KVBANK).filename()).string(), "--data",
                                        box.data().string()};
    command.insert(command.end(), args.begin(), args.end());
    return run_process_stdout(command);
  };
  const Sandbox source;
  write_file(source.dir() / "german.csv", german_csv);
  ASSERT_EQ(german(source, {"import", (source.dir() / "german.csv").string()}).exit_status, 0);
  // Under this locale the bank file holds a decimal comma too, so the text column of the exports
  // below shows one.
  EXPECT_TRUE(read_file(source.bank_file(4)).starts_with("[Permanent]\r\nMemory0=-14,25\r\n"));
  // The text column has to be quoted here because its decimal comma would otherwise split the row.
  // With ';' in the next export neither column needs quotes, and the value can take the locale's
  // comma.
  EXPECT_TRUE(german(source, {"export"}).output.starts_with("bank,index,value,text\n4,0,-14.25,\"-14,25\"\n"))
      << "between commas the value keeps its point";
  const ProcessResult exported = german(source, {"export", "--separator", ";"});
  ASSERT_EQ(exported.exit_status, 0);
  EXPECT_TRUE(exported.output.starts_with("bank;index;value;text\n4;0;-14,25;-14,25\n4;1;2,5;2,5\n4;2;1e+300;1E300\n"))
      << exported.output;

  std::string saved_by_spreadsheet = "\xEF\xBB\xBF";
  // Plays the spreadsheet's part: each line feed becomes CR LF, and the other characters are
  // copied as they are.
  for (char c : exported.output) saved_by_spreadsheet += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const Sandbox target;
  write_file(target.dir() / "german.csv", saved_by_spreadsheet);
  const ProcessResult imported = german(target, {"import", (target.dir() / "german.csv").string()});
  ASSERT_EQ(imported.exit_status, 0) << imported.output;
  EXPECT_EQ(read_file(target.bank_file(4)), read_file(source.bank_file(4)));
  // Exporting the imported bank must give the first export again, so a second trip through the
  // spreadsheet would change nothing more.
  EXPECT_EQ(german(target, {"export", "--separator", ";"}).output, exported.output);
}
#endif
}  // namespace
}  // namespace keepvault::tools::test
