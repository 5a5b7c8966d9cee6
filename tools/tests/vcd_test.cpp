// kvhost --vcd: the dump is read back as a waveform viewer reads it.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "sandbox.h"

namespace keepvault::tools::test {
namespace {

// A VCD reader for real variables: each variable's changes as (time, text).
struct Dump {
  std::map<std::string, std::vector<std::pair<long long, std::string>>> changes;  // "scope.name"
  std::vector<std::string> variables;                                              // in declaration order
};

Dump read_vcd(const std::string& text) {
  Dump dump;
  std::map<std::string, std::string> name_of_code;
  std::istringstream words(text);
  std::string scope, word;
  long long time = -1;
  bool definitions = true;
  while (words >> word) {
    if (definitions) {
      if (word == "$scope") {
        std::string kind;
        words >> kind >> scope;
      } else if (word == "$var") {
        std::string type, size, code, name, rest;
        words >> type >> size >> code >> name;
        EXPECT_EQ(type, "real");
        EXPECT_EQ(size, "64");
        if (name.starts_with('\\')) name.erase(0, 1);  // an escaped identifier
        name_of_code[code] = scope + "." + name;
        dump.variables.push_back(scope + "." + name);
      } else if (word == "$enddefinitions") {
        definitions = false;
      }
      continue;
    }
    if (word.starts_with('#')) {
      const long long next = std::stoll(word.substr(1));
      EXPECT_GT(next, time) << "times must grow";
      time = next;
    } else if (word.starts_with('r')) {
      std::string code;
      words >> code;
      EXPECT_TRUE(name_of_code.count(code)) << "undeclared code " << code;
      dump.changes[name_of_code[code]].emplace_back(time, word.substr(1));
    } else {
      EXPECT_TRUE(word == "$dumpvars" || word == "$end") << "unexpected " << word;
    }
  }
  return dump;
}

using Changes = std::vector<std::pair<long long, std::string>>;

TEST(KvhostVcd, DumpsEveryInstancesPinsAsRealVariablesChangeByChange) {
  const Sandbox box;
  const std::filesystem::path vcd = box.dir() / "run.vcd";
  const ProcessResult r =
      box.kvhost(source_path("tools/examples/two_instances.kvs"), {"--vcd", vcd.string()});
  ASSERT_EQ(r.exit_status, 0) << r.output;
  const Dump dump = read_vcd(read_file(vcd));

  // Per instance, the inputs, the outputs and the bank, as the plug-in names them.
  ASSERT_EQ(dump.variables.size(), 2u * (18 + 16 + 1));
  EXPECT_EQ(dump.variables.front(), "writer.W0");
  EXPECT_EQ(dump.variables[16], "writer./WR");
  EXPECT_EQ(dump.variables[18], "writer.R0");
  EXPECT_EQ(dump.variables[34], "writer.bank");
  EXPECT_EQ(dump.variables[35], "reader.W0");

  // Time k is the pins after step k; time 0 dumps every variable.
  EXPECT_EQ(dump.changes.size(), dump.variables.size());
  const auto changes = [&](const std::string& name) { return dump.changes.at(name); };
  EXPECT_EQ(changes("writer./WR"), (Changes{{0, "0"}, {1, "5"}, {2, "0"}}));
  EXPECT_EQ(changes("writer.W0"), (Changes{{0, "0"}, {1, "42"}}));
  EXPECT_EQ(changes("reader./RD"), (Changes{{0, "0"}, {1, "5"}, {3, "0"}}));
  EXPECT_EQ(changes("reader.R0"), (Changes{{0, "0"}, {3, "42"}}));
  EXPECT_EQ(changes("writer.R0"), (Changes{{0, "0"}}));
  EXPECT_EQ(changes("reader.bank"), (Changes{{0, "0"}, {1, "7"}}));
}

TEST(KvhostVcd, WritesNanForValuesWithoutANumber) {
  const Sandbox box;
  const std::filesystem::path vcd = box.dir() / "run.vcd";
  write_file(box.dir() / "odd.kvs", "step W0=raw:7FFF0000000000000001 W1=-inf W2=nan W3=raw:00008000000000000000\n");
  ASSERT_EQ(box.kvhost(box.dir() / "odd.kvs", {"--vcd", vcd.string()}).exit_status, 0);
  const Dump dump = read_vcd(read_file(vcd));
  EXPECT_EQ(dump.changes.at("main.W0").back().second, "nan") << "a pseudo-NaN";
  EXPECT_EQ(dump.changes.at("main.W1").back().second, "-inf");
  EXPECT_EQ(dump.changes.at("main.W2").back().second, "nan");
  // A pseudo-denormal is a number: 2^-16382, the smallest normal.
  EXPECT_EQ(std::strtold(dump.changes.at("main.W3").back().second.c_str(), nullptr), 0x1p-16382L);
}

}  // namespace
}  // namespace keepvault::tools::test
