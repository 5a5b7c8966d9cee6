// kvhost as a user runs it: a host process of its own over the built plug-in,
// with the shipped example scripts.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "csv.h"
#include "platform/save_protocol.h"
#include "sandbox.h"

namespace keepvault::tools::test {
namespace {

namespace fs = std::filesystem;

// Runs the scripts that ship in the source tree, not copies. Several tests below spell out what
// save.kvs and load.kvs do (bank 3, its values, the number of steps), so an edit to those scripts
// has to be matched here.
fs::path example(const std::string& name) { return source_path("tools/examples/" + name); }

// One run of a shipped script and what must come of it. A script may appear more than once with
// other options or without a Data directory.
struct ExampleCase {
  const char* script;
  std::vector<std::string> options;
  // Handed to Sandbox: false leaves out the Data directory, so a save has nowhere to go.
  bool with_data;
  int exit_status;
  // Matched as a substring anywhere in the output, so it can be the tail of a message or part of
  // the closing summary.
  const char* output_holds;
  const char* why;
};

class Examples : public testing::TestWithParam<ExampleCase> {};

// Shared body of the shipped cases. A run can end with status 1 and still pass here, since some
// examples are meant to show a failure.
TEST_P(Examples, RunWithTheDocumentedOutcome) {
  const ExampleCase& c = GetParam();
  // A new sandbox per case keeps banks from leaking between them: load.kvs expects to find nothing
  // saved, which would not hold if it shared a directory with save.kvs.
  const Sandbox box(c.with_data);
  const ProcessResult r = box.kvhost(example(c.script), c.options);
  EXPECT_EQ(r.exit_status, c.exit_status) << c.why << '\n' << r.output;
  EXPECT_NE(r.output.find(c.output_holds), std::string::npos) << c.why << '\n' << r.output;
}

// Status 1 stands for a failed step or an unmet expectation; the tests below use 2 for a script or
// command line that is refused. The pair of overflow.kvs cases differs only in --fpu: with the
// overflow exception masked INF is saved, with it unmasked the same save traps.
INSTANTIATE_TEST_SUITE_P(
    Shipped, Examples,
    testing::Values(
        ExampleCase{"save.kvs", {}, true, 0, "0 failed step(s), 0 unmet expectation(s)", "a save into Data"},
        ExampleCase{"load.kvs",
                    {},
                    true,
                    1,
                    "load.kvs:5: expected main.R0 = 2.5, got 0",
                    "no bank saved yet: the outputs load 0.0 and the expectation fails"},
        ExampleCase{"two_instances.kvs", {}, true, 0, "0 unmet", "one instance loads what the other saved"},
        ExampleCase{"strobe_edges.kvs", {}, true, 0, "0 unmet", "edges at 2.5 exactly and just above it"},
        ExampleCase{"overflow.kvs", {}, true, 0, "0 failed step(s)", "overflow masked: INF is saved"},
        ExampleCase{"overflow.kvs",
                    {"--fpu", "nearest,overflow"},
                    true,
                    1,
                    "floating-point overflow",
                    "overflow unmasked: the save traps"},
        ExampleCase{"save.kvs",
                    {},
                    false,
                    1,
                    "Keepvault3.ini kann nicht geschrieben werden",
                    "no Data directory: the save fails with the plug-in's message"},
        ExampleCase{"diagram.kvs",
                    {"--fpu", "nearest,overflow", "--keep-going"},
                    true,
                    1,
                    "2 failed step(s), 0 unmet expectation(s)",
                    "the demo's diagram: the load meets its expectation, the save traps twice, then succeeds"}),
    [](const testing::TestParamInfo<ExampleCase>& param) {
      // The index keeps the names unique, because save.kvs and overflow.kvs are listed twice.
      // GoogleTest allows no dots in a test name, so case 6 goes from 6_save.kvs to 6_save_kvs.
      std::string name = std::to_string(param.index) + "_" + param.param.script;
      for (char& ch : name) {
        // The cast matters where char is signed: isalnum is undefined for negative values other
        // than EOF.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(Kvhost, PrintsThePinTableThePluginDeclares) {
  const Sandbox box;
  const ProcessResult r = box.kvhost(example("save.kvs"));
  // The count covers W0 to W15 plus the two strobes, 16 + 2 = 18. The closing newline in the
  // pattern makes the list end there, so an extra pin would fail the test, as would a different
  // order.
  EXPECT_NE(r.output.find("inputs (18): W0 W1 W2 W3 W4 W5 W6 W7 W8 W9 W10 W11 W12 W13 W14 W15 /WR /RD\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("outputs (16): R0 R1 R2 R3 R4 R5 R6 R7 R8 R9 R10 R11 R12 R13 R14 R15\n"), std::string::npos)
      << r.output;
}

// Two host processes share one sandbox, so the file in Data is what carries the values from the
// first to the second.
TEST(Kvhost, BankOutlivesTheHostProcessThatSavedIt) {
  const Sandbox box;
  ASSERT_EQ(box.kvhost(example("save.kvs")).exit_status, 0);
  // The text form is the plug-in's own: 1E300 with a capital E and no plus sign, and unset inputs
  // written as 0. The whole file is compared, so a missing, extra or reordered line fails.
  std::string expected = "[Permanent]\nMemory0=2.5\nMemory1=-0.1\nMemory2=1E300\nMemory3=3\n";
  for (int i = 4; i < 16; ++i) expected += "Memory" + std::to_string(i) + "=0\n";
  // Carriage returns are dropped first, as the expected text has bare newlines.
  EXPECT_EQ(without_cr(read_file(box.bank_file(3))), expected);
  // Status 0 means the expectation main.R0 = 2.5 in load.kvs was met; the same script ends with 1
  // in a sandbox where nothing was saved.
  const ProcessResult load = box.kvhost(example("load.kvs"));
  EXPECT_EQ(load.exit_status, 0) << load.output;
}

TEST(Kvhost, FailedSaveNamesTheStorePathAndCreatesNothing) {
  const Sandbox box(false);
  const ProcessResult r = box.kvhost(example("save.kvs"));
  // The message has to carry the full path of the bank file, not just its name. The platforms
  // differ in how the failure is labelled, by exception code or by type name, while this text is
  // the same on both.
  const std::string message = "nach " + box.bank_file(3).string() + " kann nicht geschrieben werden";
#if defined(_WIN32)
  EXPECT_NE(r.output.find("exception 0xE04B5657: " + message), std::string::npos) << r.output;
#else
  EXPECT_NE(r.output.find("StoreWriteError: " + message), std::string::npos) << r.output;
#endif
  // A failed save must not create the missing Data directory on its way.
  EXPECT_FALSE(fs::exists(box.data()));
}

// The plug-in tries a failed save again at every step while /WR stays low;
// --keep-going lets the run show it, the default stops at the first.
TEST(Kvhost, StopsAtTheFirstFailedStepUnlessToldToGoOn) {
  const Sandbox box(false);
  // /WR goes high in step 1 and low in step 2, which starts the save. Steps 3 and 4 set nothing,
  // so /WR stays low and the save is tried again: three failures in four steps with --keep-going,
  // one without.
  write_file(box.dir() / "retry.kvs", "step /WR=5\nstep /WR=0\nstep\nstep\n");
  const ProcessResult stop = box.kvhost(box.dir() / "retry.kvs");
  EXPECT_EQ(stop.exit_status, 1);
  EXPECT_NE(stop.output.find("1 failed step(s)"), std::string::npos) << stop.output;
  // Going on changes how far the run gets, not its verdict: the status is still 1.
  const ProcessResult go_on = box.kvhost(box.dir() / "retry.kvs", {"--keep-going"});
  EXPECT_EQ(go_on.exit_status, 1);
  EXPECT_NE(go_on.output.find("3 failed step(s)"), std::string::npos) << go_on.output;
}

// A faulty script and the complaint it must draw.
struct ScriptErrorCase {
  // The script's text, which the test writes to a file, not a path.
  const char* script;
  const char* message;  // after "kvhost: FILE:"
};

class ScriptErrors : public testing::TestWithParam<ScriptErrorCase> {};

TEST_P(ScriptErrors, StopTheRunBeforeAnyStepNamingFileAndLine) {
  const Sandbox box;
  const fs::path script = box.dir() / "bad.kvs";
  write_file(script, GetParam().script);
  const ProcessResult r = box.kvhost(script);
  // Status 2 sets a script that cannot be run apart from a run whose steps failed, which gives 1.
  EXPECT_EQ(r.exit_status, 2) << r.output;
  // The newline at the end pins the whole message, so added or cut-off text fails too.
  EXPECT_NE(r.output.find("kvhost: " + script.string() + ":" + GetParam().message + "\n"), std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("step  instance"), std::string::npos) << "no step may run\n" << r.output;
}

// Comment lines count towards the line number. A space ends a word, so "W0= 1" leaves W0 with an
// empty value. 1e5000 and 1e-5000 lie beyond the range of the 10-byte format, whose largest value
// is about 1.19e4932, and are refused instead of becoming infinity or zero. A raw: value has to
// spell out all 10 bytes, 20 hex digits. The expect command takes output pins, so W0 and bank are
// refused there although step accepts them.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptErrors,
    testing::Values(ScriptErrorCase{"step W16=1\n", "1: the plug-in has no input pin \"W16\""},
                    ScriptErrorCase{"# fine\nstep W0=1,5\n", "2: \"1,5\" is not a value"},
                    ScriptErrorCase{"step W0= 1\n", "1: \"\" is not a value"},
                    ScriptErrorCase{"step W0=1e5000\n", "1: \"1e5000\" is not a value"},
                    ScriptErrorCase{"step\nstep W0=-1e5000\n", "2: \"-1e5000\" is not a value"},
                    ScriptErrorCase{"step W0=1e-5000\n", "1: \"1e-5000\" is not a value"},
                    ScriptErrorCase{"step W0=-1e-5000\n", "1: \"-1e-5000\" is not a value"},
                    ScriptErrorCase{"step /WR=raw:4000A00000000000000\n",
                                    "1: \"raw:4000A00000000000000\" is not a value"},
                    ScriptErrorCase{"instance a\nstep b.W0=1\n", "2: no instance b"},
                    ScriptErrorCase{"step\ninstance a\n", "2: instances are declared before the first step"},
                    ScriptErrorCase{"instance a a\n", "1: instance a is declared twice"},
                    ScriptErrorCase{"expect W0=1\n", "1: the plug-in has no output pin \"W0\""},
                    ScriptErrorCase{"expect bank=1\n", "1: the plug-in has no output pin \"bank\""},
                    ScriptErrorCase{"stpe W0=1\n", "1: unknown command \"stpe\" (instance, step, expect)"}));

// A SCRIPT that is no readable file stops kvhost before it loads the
// plug-in. (As root every permission is granted: /proc/self/mem is a file
// that opens and cannot be read, at its start, by anyone.)
TEST(Kvhost, RefusesAScriptThatIsNoReadableFile) {
  const Sandbox box;
  const struct {
    std::string script;
    std::string message;
  } cases[] = {
      {box.dir().string(), box.dir().string() + ": cannot read: Is a directory"},
      {box.data().string(), box.data().string() + ": cannot read: Is a directory"},
      {(box.dir() / "missing.kvs").string(), (box.dir() / "missing.kvs").string() + ": cannot read: No such file"},
      {machine_file("/proc/self/mem"), machine_file("/proc/self/mem") + ": cannot read: "},
  };
  for (const auto& c : cases) {
    // The plug-in given is a good one, so the refusal can come from the script alone.
    const ProcessResult r = box.kvhost_args({box.plugin().string(), c.script});
    EXPECT_EQ(r.exit_status, 2) << c.script << '\n' << r.output;
    // rfind with position 0 matches at the very start, so the error must be the first thing
    // written. What follows the expected text is left open, which lets the system's wording run
    // on.
    EXPECT_EQ(r.output.rfind("kvhost: " + c.message, 0), 0u) << r.output;
    EXPECT_EQ(r.output.find("plug-in"), std::string::npos) << "nothing may be loaded\n" << r.output;
  }
}

// --fpu sets the rounding of the plug-in's own conversions: the bank number
// is rounded to an integer in the call's rounding mode.
struct RoundingCase {
  // The --fpu argument as typed; it may list exceptions after the rounding mode, separated by
  // commas.
  const char* mode;
  const char* bank;
  // The integer expected in the bank file's name, minus sign included.
  long long file_bank;
  bool joined = false;  // given as --fpu=MODE
};

class FpuRounding : public testing::TestWithParam<RoundingCase> {};

TEST_P(FpuRounding, ChoosesTheBankFile) {
  const RoundingCase& c = GetParam();
  const Sandbox box;
  // The bank is given in step 1 and kept in step 2, where /WR falls and the save picks its file.
  write_file(box.dir() / "bank.kvs", std::string("step /WR=5 bank=") + c.bank + "\nstep /WR=0\n");
  const std::vector<std::string> option =
      c.joined ? std::vector<std::string>{std::string("--fpu=") + c.mode} : std::vector<std::string>{"--fpu", c.mode};
  const ProcessResult r = box.kvhost(box.dir() / "bank.kvs", option);
  ASSERT_EQ(r.exit_status, 0) << r.output;
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(box.data())) {
    // The lock file holds no data: the bank file is the one that was chosen.
    const std::string name = entry.path().filename().string();
    if (name != keepvault::platform::save_protocol::lock_file_name) files.push_back(name);
  }
  // Comparing the whole list also rules out a second bank file under another rounding.
  EXPECT_EQ(files, std::vector<std::string>{"Keepvault" + std::to_string(c.file_bank) + ".ini"});
}

// 2.5 is a tie, so nearest takes the even 2 while up gives 3; for -2.5, down gives -3 and up gives
// -2. With -2.7, zero gives -2 where nearest would give -3, which tells the two apart. The last
// case adds exception names to the mode and uses a whole number, and must still save without
// trapping.
INSTANTIATE_TEST_SUITE_P(Table, FpuRounding,
                         testing::Values(RoundingCase{"nearest", "2.5", 2}, RoundingCase{"up", "2.5", 3},
                                         RoundingCase{"down", "2.5", 2}, RoundingCase{"zero", "2.5", 2},
                                         RoundingCase{"nearest", "-2.5", -2}, RoundingCase{"down", "-2.5", -3},
                                         RoundingCase{"up", "-2.5", -2}, RoundingCase{"zero", "-2.7", -2},
                                         RoundingCase{"up", "2.5", 3, true}, RoundingCase{"down", "-2.5", -3, true},
                                         RoundingCase{"nearest,inexact,underflow", "3", 3}));

TEST(Kvhost, RefusesABadCommandLineOrPluginBeforeAnyStep) {
  const Sandbox box;
  const std::string script = source_path("tools/examples/save.kvs").string();
#if defined(_WIN32)
  // A system library that loads but has no Calculate, so the run gets past loading and fails at
  // the export check.
  const std::string not_a_plugin = "kernel32.dll";
#else
  const std::string not_a_plugin = "libm.so.6";
#endif
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--fpu", "sideways", box.plugin().string(), script}, "--fpu: \"sideways\" is no mode"},
      {{"--fpu", "nearest,overflowing", box.plugin().string(), script}, "is no mode"},
      {{"--bogus", box.plugin().string(), script}, "unknown option --bogus"},
      {{"--bogus=1", box.plugin().string(), script}, "unknown option --bogus\n"},
      {{"-x", box.plugin().string(), script}, "unknown option -x"},
      {{"--csv=yes", box.plugin().string(), script}, "--csv takes no value"},
      {{box.plugin().string(), script, "--vcd"}, "--vcd needs a value"},
      {{"--fpu=", box.plugin().string(), script}, "--fpu: \"\" is no mode"},
      {{"--", "--csv", box.plugin().string(), script}, "PLUGIN and SCRIPT are needed"},
      {{box.plugin().string()}, "PLUGIN and SCRIPT are needed"},
      {{(box.dir() / "missing.dll").string(), script}, "cannot load the plug-in"},
      {{not_a_plugin, script}, "the plug-in has no export Calculate"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = box.kvhost_args(c.args);
    EXPECT_EQ(r.exit_status, 2) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
  // save.kvs writes bank 3 whenever it runs, so an empty Data directory after the whole list shows
  // that no case reached its steps.
  EXPECT_TRUE(fs::is_empty(box.data())) << "nothing may have been saved";
}

// The working directory of the test, for one scope.
class WorkingDirectory {
 public:
  // The old directory is stored by the initializer before the body changes it. The setting belongs
  // to the whole process and is inherited by the kvhost processes started in the scope.
  explicit WorkingDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  // Runs on an early return from a failed ASSERT too, so later tests start in the directory they
  // expect.
  ~WorkingDirectory() { fs::current_path(previous_); }
  // A copy would switch the directory back a second time, at the end of its own scope.
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  fs::path previous_;
};

// The forms of a command line that programs take by convention. Each run
// saves bank 3, which shows that it ran the script.
TEST(Kvhost, TakesTheConventionalFormsOfACommandLine) {
  const Sandbox box;
  const std::string plugin = box.plugin().string(), save = example("save.kvs").string();
  // The name begins with a dash, so without -- it would be read as an option.
  write_file(box.dir() / "-dash.kvs", read_file(example("save.kvs")));
  const struct {
    std::vector<std::string> args;
    std::string input;  // standard input, a file
    const char* why;
  } cases[] = {
      {{plugin, "-"}, save, "- is standard input"},
      {{"--", plugin, "-dash.kvs"}, "", "after --, a word that starts with - is an operand"},
      {{"--vcd=run.vcd", "--svg=run.svg", "--fpu=nearest", plugin, save}, "", "--opt=value"},
      {{"--vcd", "run.vcd", "--svg", "run.svg", "--fpu", "nearest", plugin, save}, "", "--opt value"},
  };
  // Declared after box and so destroyed before it: the process has left the directory by the time
  // the sandbox goes. The relative names -dash.kvs, run.vcd and run.svg resolve here.
  const WorkingDirectory here(box.dir());
  for (const auto& c : cases) {
    // Without this, the file from the previous case would satisfy the check below even if the
    // script had not run. On the first pass there is nothing to remove, which is no error.
    fs::remove(box.bank_file(3));
    const ProcessResult r = box.kvhost_args(c.args, Redirection{c.input, {}, true});
    EXPECT_EQ(r.exit_status, 0) << c.why << '\n' << r.output;
    EXPECT_TRUE(fs::exists(box.bank_file(3))) << c.why << '\n' << r.output;
  }
  EXPECT_TRUE(fs::exists(box.dir() / "run.vcd"));
  EXPECT_TRUE(fs::exists(box.dir() / "run.svg"));

  // Help needs no operands and counts as success, unlike the same command line without it.
  for (const char* help : {"-h", "--help"}) {
    const ProcessResult r = box.kvhost_args({help});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(r.output.rfind("usage: kvhost", 0), 0u) << r.output;
  }
}

TEST(Kvhost, NamesStandardInputInScriptErrors) {
  const Sandbox box;
  write_file(box.dir() / "bad.kvs", "step W0=1\nstep W0=x\n");
  // The script arrives on standard input, so there is no path to report; <stdin> takes its place
  // and the line is still counted.
  const ProcessResult r =
      box.kvhost_args({box.plugin().string(), "-"}, Redirection{(box.dir() / "bad.kvs").string(), {}, true});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.output.find("kvhost: <stdin>:2: \"x\" is not a value\n"), std::string::npos) << r.output;
}

// A bare name means the file in the working directory, not one that the
// library search finds (natively none: kvhost has no search path of its
// own); a name not there is still searched, as for a system library.
TEST(Kvhost, LoadsABarePluginNameFromTheWorkingDirectory) {
  const Sandbox box;
  const fs::path work = box.dir() / "work";
  fs::create_directory(work);
  fs::copy_file(box.plugin(), work / box.plugin().filename());
  // With the original gone, the copy in work is the one left in the sandbox to load.
  fs::remove(box.plugin());
  const WorkingDirectory here(work);
  const ProcessResult r = box.kvhost_args({box.plugin().filename().string(), example("save.kvs").string()});
  EXPECT_EQ(r.exit_status, 0) << r.output;
  // The bank still lands in the sandbox's Data directory; it does not follow the plug-in file into
  // work.
  EXPECT_TRUE(fs::exists(box.bank_file(3))) << r.output;
}

// The CSV on standard output alone: a header, then a row per instance and
// step, with values that read back to their exact 10 bytes.
TEST(Kvhost, CsvTraceHoldsEveryPinExactly) {
  const Sandbox box;
  // Fills bank 3 first; without it the expectation in load.kvs fails and the status below would be
  // 1.
  ASSERT_EQ(box.kvhost(example("save.kvs")).exit_status, 0);
  const ProcessResult r = box.kvhost_args({"--csv", box.plugin().string(), example("load.kvs").string()}, true);
  ASSERT_EQ(r.exit_status, 0) << r.output;
  std::istringstream lines(r.output);
  std::vector<std::vector<std::string>> rows;
  // value() throws on a line that is not valid CSV, which fails the test at once.
  for (std::string line; std::getline(lines, line);) rows.push_back(split_csv_line(line).value());
  // The header plus one row for each of the two steps, as load.kvs has a single instance.
  ASSERT_EQ(rows.size(), 3u) << r.output;
  // The order fixes the indices used below: 3 leading columns, W0 to W15 at 3 to 18, /WR at 19,
  // /RD at 20, edge at 21, R0 to R15 at 22 to 37 and failure at 38.
  std::vector<std::string> header = {"step", "instance", "bank"};
  for (int i = 0; i < 16; ++i) header.push_back("W" + std::to_string(i));
  header.insert(header.end(), {"/WR", "/RD", "edge"});
  for (int i = 0; i < 16; ++i) header.push_back("R" + std::to_string(i));
  header.push_back("failure");
  EXPECT_EQ(rows[0], header);

  const std::vector<std::string>& loaded = rows[2];
  // An ASSERT, because the lines after it index into the row and would read past the end of a
  // short one.
  ASSERT_EQ(loaded.size(), header.size());
  EXPECT_EQ(loaded[0], "2");
  EXPECT_EQ(loaded[1], "main");
  EXPECT_EQ(loaded[2], "3");
  EXPECT_EQ(loaded[21], "/RD");
  // Each loaded output is the double of the stored text, widened: the C
  // library's own strtod and strtold are the reference.
  const char* stored[] = {"2.5", "-0.1", "1e300", "3", "0"};
  for (std::size_t i = 0; i < std::size(stored); ++i) {
    // Rounding to double first is the point: strtold on "-0.1" would keep more digits than the
    // stored double has and give a different value. The cast to long double is exact.
    const long double expected = static_cast<long double>(std::strtod(stored[i], nullptr));
    EXPECT_EQ(std::strtold(loaded[22 + i].c_str(), nullptr), expected) << "R" << i << " " << loaded[22 + i];
  }
  // The failure column is empty for a step that succeeded.
  EXPECT_EQ(loaded.back(), "");
}

}  // namespace
}  // namespace keepvault::tools::test
