// kvhost --vcd: the dump is read back as a waveform viewer reads it, and by
// readers of the format that no one here wrote: GTKWave's and sigrok's.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <sstream>

#include "sandbox.h"

namespace keepvault::tools::test {
namespace {

using Changes = std::vector<std::pair<long long, std::string>>;  // (time, value)

// Each variable's changes, by its name with its scopes ("writer.logic.writer./WR").
struct Dump {
  std::map<std::string, Changes> changes;
  std::vector<std::string> variables;  // in declaration order
  std::map<std::string, std::string> types;
  long long end = -1;  // the last time stamp
};

Dump read_vcd(const std::string& text) {
  Dump dump;
  std::map<std::string, std::string> name_of_code;
  std::istringstream words(text);
  std::vector<std::string> scopes;
  std::string word;
  bool definitions = true;
  while (words >> word) {
    if (definitions) {
      if (word == "$scope") {
        std::string kind, name;
        words >> kind >> name;
        scopes.push_back(name);
      } else if (word == "$upscope") {
        scopes.pop_back();
      } else if (word == "$var") {
        std::string type, size, code, name;
        words >> type >> size >> code >> name;
        EXPECT_FALSE(name.starts_with('\\')) << "no name needs an escape: " << name;
        EXPECT_TRUE((type == "real" && size == "64") || (type == "wire" && size == "1")) << type << ' ' << size;
        std::string path;
        for (const std::string& s : scopes) path += s + ".";
        name_of_code[code] = path + name;
        dump.variables.push_back(path + name);
        dump.types[path + name] = type;
      } else if (word == "$enddefinitions") {
        definitions = false;
      }
      continue;
    }
    if (word.starts_with('#')) {
      const long long next = std::stoll(word.substr(1));
      EXPECT_GT(next, dump.end) << "times must grow";
      dump.end = next;
    } else if (word.starts_with('r')) {
      std::string code;
      words >> code;
      EXPECT_TRUE(name_of_code.count(code)) << "undeclared code " << code;
      dump.changes[name_of_code[code]].emplace_back(dump.end, word.substr(1));
    } else if ((word[0] == '0' || word[0] == '1') && name_of_code.count(word.substr(1))) {
      dump.changes[name_of_code[word.substr(1)]].emplace_back(dump.end, word.substr(0, 1));
    } else {
      EXPECT_TRUE(word == "$dumpvars" || word == "$end") << "unexpected " << word;
    }
  }
  return dump;
}

TEST(KvhostVcd, DumpsEveryInstancesPinsAndStrobeLevelsChangeByChange) {
  const Sandbox box;
  const std::filesystem::path vcd = box.dir() / "run.vcd";
  const ProcessResult r = box.kvhost(source_path("tools/examples/two_instances.kvs"), {"--vcd", vcd.string()});
  ASSERT_EQ(r.exit_status, 0) << r.output;
  const std::string text = read_file(vcd);
  EXPECT_NE(text.find("$timescale 1 s $end"), std::string::npos);
  const Dump dump = read_vcd(text);

  // Per instance, the inputs, the outputs and the bank as reals, as the
  // plug-in names them, then each strobe as a logic signal.
  ASSERT_EQ(dump.variables.size(), 2u * (18 + 16 + 1 + 2));
  EXPECT_EQ(dump.variables.front(), "writer.W0");
  EXPECT_EQ(dump.variables[16], "writer./WR");
  EXPECT_EQ(dump.variables[18], "writer.R0");
  EXPECT_EQ(dump.variables[34], "writer.bank");
  EXPECT_EQ(dump.variables[35], "writer.logic.writer./WR");
  EXPECT_EQ(dump.types.at("writer.logic.writer./WR"), "wire");
  EXPECT_EQ(dump.variables[36], "writer.logic.writer./RD");
  EXPECT_EQ(dump.variables[37], "reader.W0");

  // Time k is the pins after step k; time 0 dumps every variable; the last
  // time stamp ends the third step's unit.
  EXPECT_EQ(dump.changes.size(), dump.variables.size());
  EXPECT_EQ(dump.end, 4);
  const auto changes = [&](const std::string& name) { return dump.changes.at(name); };
  EXPECT_EQ(changes("writer./WR"), (Changes{{0, "0"}, {1, "5"}, {2, "0"}}));
  EXPECT_EQ(changes("writer.logic.writer./WR"), (Changes{{0, "0"}, {1, "1"}, {2, "0"}}));
  EXPECT_EQ(changes("writer.W0"), (Changes{{0, "0"}, {1, "42"}}));
  EXPECT_EQ(changes("reader./RD"), (Changes{{0, "0"}, {1, "5"}, {3, "0"}}));
  EXPECT_EQ(changes("reader.logic.reader./RD"), (Changes{{0, "0"}, {1, "1"}, {3, "0"}}));
  EXPECT_EQ(changes("reader.R0"), (Changes{{0, "0"}, {3, "42"}}));
  EXPECT_EQ(changes("writer.R0"), (Changes{{0, "0"}}));
  EXPECT_EQ(changes("reader.bank"), (Changes{{0, "0"}, {1, "7"}}));
}

// A real is a decimal number, nothing else: an infinity a number beyond every
// binary format, read back as an infinity; a value without a number 0.
TEST(KvhostVcd, WritesOnlyDecimalNumbersForReals) {
  const Sandbox box;
  const std::filesystem::path vcd = box.dir() / "run.vcd";
  write_file(box.dir() / "odd.kvs",
             "step W0=raw:7FFF0000000000000001 W1=-inf W2=nan W3=raw:00008000000000000000 W4=inf W5=1e400 "
             "/WR=raw:4000A000000000000001\n");
  ASSERT_EQ(box.kvhost(box.dir() / "odd.kvs", {"--vcd", vcd.string()}).exit_status, 0);
  const Dump dump = read_vcd(read_file(vcd));
  const std::regex decimal("-?[0-9]+(\\.[0-9]+)?(e[-+]?[0-9]+)?");
  for (const auto& [name, changes] : dump.changes) {
    for (const auto& [time, value] : changes) {
      if (dump.types.at(name) == "real") {
        EXPECT_TRUE(std::regex_match(value, decimal)) << name << " = " << value;
      }
    }
  }
  const auto last = [&](const std::string& name) { return dump.changes.at(name).back().second; };
  EXPECT_EQ(last("main.W0"), "0") << "a pseudo-NaN";
  EXPECT_EQ(std::strtold(last("main.W1").c_str(), nullptr), -HUGE_VALL) << last("main.W1");
  EXPECT_EQ(last("main.W2"), "0") << "a NaN";
  // A pseudo-denormal is a number: 2^-16382, the smallest normal.
  EXPECT_EQ(std::strtold(last("main.W3").c_str(), nullptr), 0x1p-16382L);
  EXPECT_EQ(std::strtold(last("main.W4").c_str(), nullptr), HUGE_VALL) << last("main.W4");
  EXPECT_EQ(std::strtold(last("main.W5").c_str(), nullptr), std::strtold("1e400", nullptr));
  EXPECT_EQ(last("main.logic.main./WR"), "1") << "2.5 + 2^-62 is high";
}

#if !defined(_WIN32)
// GTKWave reads every variable and value: its own converters, to its FST
// format and back to a dump, give the same changes, each real as the double
// it reads (a waveform viewer holds doubles: 1e400 is an infinity to it).
TEST(KvhostVcd, GtkwaveReadsEveryVariableAndValue) {
  const Sandbox box;
  const std::filesystem::path vcd = box.dir() / "run.vcd", fst = box.dir() / "run.fst";
  write_file(box.dir() / "odd.kvs",
             "instance a b\n"
             "step a.W0=raw:7FFF0000000000000001 a.W1=-inf a.W2=nan a.W3=0.1 b.W4=inf b.W5=1e400 b.W6=-2.5e-300 "
             "a./WR=raw:4000A000000000000001 b./RD=5 a.bank=3\n"
             "step a./WR=0 b./RD=0 a.W3=1e-300\n");
  ASSERT_EQ(box.kvhost(box.dir() / "odd.kvs", {"--vcd", vcd.string()}).exit_status, 0);
  ASSERT_EQ(run_process({"vcd2fst", vcd.string(), fst.string()}).exit_status, 0);
  const ProcessResult back = run_process_stdout({"fst2vcd", fst.string()});
  ASSERT_EQ(back.exit_status, 0);
  const Dump ours = read_vcd(read_file(vcd)), theirs = read_vcd(back.output);
  EXPECT_EQ(theirs.variables, ours.variables);
  EXPECT_EQ(theirs.types, ours.types);
  EXPECT_EQ(theirs.end, ours.end);
  for (const std::string& name : ours.variables) {
    const Changes& written = ours.changes.at(name);
    const Changes& read = theirs.changes.at(name);
    ASSERT_EQ(read.size(), written.size()) << name;
    for (std::size_t i = 0; i < written.size(); ++i) {
      EXPECT_EQ(read[i].first, written[i].first) << name;
      if (ours.types.at(name) == "real") {
        EXPECT_EQ(std::strtod(read[i].second.c_str(), nullptr), std::strtod(written[i].second.c_str(), nullptr))
            << name << " at " << written[i].first << ": " << written[i].second << " read as " << read[i].second;
      } else {
        EXPECT_EQ(read[i].second, written[i].second) << name;
      }
    }
  }
  EXPECT_EQ(ours.changes.at("b.W5").back().second, "1e+400");
  EXPECT_EQ(theirs.changes.at("b.W5").back().second, "inf");
}

// What sigrok reads of a run's dump: its channels' names and, per sample,
// their levels.
struct SigrokRead {
  std::vector<std::string> names;
  std::vector<std::string> samples;
};

SigrokRead sigrok_read(const Sandbox& box, const std::string& example) {
  const std::filesystem::path vcd = box.dir() / "run.vcd";
  EXPECT_EQ(box.kvhost(source_path("tools/examples/" + example), {"--vcd", vcd.string()}).exit_status, 0);
  const ProcessResult read = run_process_stdout(
      {"sigrok-cli", "--input-format", "vcd", "--input-file", vcd.string(), "--output-format", "csv"});
  EXPECT_EQ(read.exit_status, 0) << read.output;
  SigrokRead result;
  std::istringstream lines(read.output);
  for (std::string line; std::getline(lines, line);) {
    if (const std::size_t at = line.find("Channels ("); at != std::string::npos) {
      std::istringstream list(line.substr(line.find(": ", at) + 2));
      for (std::string name; std::getline(list >> std::ws, name, ',');) result.names.push_back(name);
    } else if (!line.empty() && (line[0] == '0' || line[0] == '1')) {
      std::erase(line, ',');
      result.samples.push_back(line);
    }
  }
  return result;
}

// sigrok reads the strobes' logic signals, one sample per step: the levels
// at the threshold, just above it and for a NaN are those the plug-in sees.
// It drops the scopes: each channel's name holds its instance.
TEST(KvhostVcd, SigrokReadsTheStrobeLevelsOfEachInstance) {
  const Sandbox box;
  const SigrokRead edges = sigrok_read(box, "strobe_edges.kvs");
  EXPECT_EQ(edges.names, (std::vector<std::string>{"main./WR", "main./RD"}));
  // Steps 1 to 6: /WR at 2.5, 0, 2.5 + 2^-62, 2.5; /RD at 5, then NaN.
  EXPECT_EQ(edges.samples, (std::vector<std::string>{"00", "00", "00", "10", "00", "01", "00"}));
  const SigrokRead two = sigrok_read(box, "two_instances.kvs");
  EXPECT_EQ(two.names, (std::vector<std::string>{"writer./WR", "writer./RD", "reader./WR", "reader./RD"}));
  // The writer's /WR falls at step 2, the reader's /RD at step 3.
  EXPECT_EQ(two.samples, (std::vector<std::string>{"0000", "1001", "0001", "0000"}));
}
#endif

}  // namespace
}  // namespace keepvault::tools::test
