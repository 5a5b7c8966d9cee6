// What kvhost writes: the table as the run goes, in aligned columns, and an
// error for every output it cannot write.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#endif

#include "sandbox.h"

namespace keepvault::tools::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The words of a line, each with the column it starts at.
std::vector<std::pair<std::size_t, std::string>> cells_of(const std::string& line) {
  std::vector<std::pair<std::size_t, std::string>> cells;
  for (std::size_t at = line.find_first_not_of(' '); at != std::string::npos;) {
    const std::size_t end = std::min(line.find("  ", at), line.size());
    cells.emplace_back(at, line.substr(at, end - at));
    at = line.find_first_not_of(' ', end);
  }
  return cells;
}

// Each table row under the latest header, every cell starting where its
// column's name does; the headers and rows in order of appearance.
struct Table {
  std::vector<std::vector<std::string>> headers, rows;
};

Table read_table(const std::string& output) {
  Table t;
  std::vector<std::pair<std::size_t, std::string>> header;
  for (const std::string& line : lines_of(output)) {
    if (line.starts_with("step  ")) {
      header = cells_of(line);
      t.headers.emplace_back();
      for (const auto& [at, name] : header) t.headers.back().push_back(name);
    } else if (const auto cells = cells_of(line);
               !cells.empty() && cells[0].first == 0 &&
               cells[0].second.find_first_not_of("0123456789") == std::string::npos) {
      EXPECT_EQ(cells.size(), header.size()) << line;
      t.rows.emplace_back();
      for (std::size_t i = 0; i < cells.size() && i < header.size(); ++i) {
        EXPECT_EQ(cells[i].first, header[i].first) << header[i].second << " is misaligned in\n" << line;
        t.rows.back().push_back(cells[i].second);
      }
    }
  }
  return t;
}

std::vector<std::string> header_with(bool inputs) {
  std::vector<std::string> header = {"step", "instance", "bank"};
  for (int i = 0; inputs && i < 16; ++i) header.push_back("W" + std::to_string(i));
  header.insert(header.end(), {"/WR", "/RD", "edge"});
  for (int i = 0; i < 16; ++i) header.push_back("R" + std::to_string(i));
  return header;
}

// Values of every width in one run: the columns fit them all before the
// first row is written.
TEST(KvhostTable, AlignsEveryColumnAndShowsTheInputsOnRequest) {
  const Sandbox box;
  const fs::path script = box.dir() / "wide.kvs";
  write_file(script,
             "instance a long_instance_name\n"
             "step a.bank=12345 a.W0=0.1 a.W1=-1.2345678901234567891e-4900 a.W2=raw:7FFF0000000000000001 a./WR=5\n"
             "step a./WR=0 long_instance_name.bank=12345 long_instance_name./RD=5\n"
             "step long_instance_name./RD=0\n");
  for (const bool inputs : {false, true}) {
    const ProcessResult r =
        box.kvhost(script, inputs ? std::vector<std::string>{"--inputs"} : std::vector<std::string>{});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const Table t = read_table(r.output);
    ASSERT_EQ(t.headers.size(), 1u) << "no column had to widen\n" << r.output;
    EXPECT_EQ(t.headers[0], header_with(inputs));
    ASSERT_EQ(t.rows.size(), 6u) << r.output;
    EXPECT_EQ(t.rows[3][1], "long_instance_name");
    const std::size_t edge = inputs ? 21 : 5, r0 = edge + 1;
    EXPECT_EQ(t.rows[2][edge], "/WR") << "step 2: a saves";
    EXPECT_EQ(t.rows[5][edge], "/RD") << "step 3: the other loads";
    EXPECT_EQ(t.rows[5][r0], "0.1") << "R0 holds the double the save stored";
    if (inputs) {
      EXPECT_EQ(std::strtold(t.rows[0][4].c_str(), nullptr), std::strtold("-1.2345678901234567891e-4900", nullptr))
          << t.rows[0][4];
      EXPECT_EQ(t.rows[0][5], "raw:7FFF0000000000000001");
    }
  }
}

// A bank from an earlier run can hold a value wider than any of the script:
// its column widens, under the header again.
TEST(KvhostTable, WidensAColumnForAValueLoadedFromAnEarlierRun) {
  const Sandbox box;
  write_file(box.dir() / "save.kvs", "step bank=4 W0=0.123456789012345 /WR=5\nstep /WR=0\n");
  ASSERT_EQ(box.kvhost(box.dir() / "save.kvs").exit_status, 0);
  write_file(box.dir() / "load.kvs", "step bank=4 /RD=5\nstep /RD=0\nstep\n");
  const ProcessResult r = box.kvhost(box.dir() / "load.kvs");
  ASSERT_EQ(r.exit_status, 0) << r.output;
  const Table t = read_table(r.output);
  ASSERT_EQ(t.headers.size(), 2u) << r.output;
  ASSERT_EQ(t.rows.size(), 3u) << r.output;
  EXPECT_EQ(t.rows[1][6], "0.123456789012345");
  EXPECT_EQ(t.rows[2][6], "0.123456789012345");
}

#if !defined(_WIN32)
// The rows of the steps done leave while the run is held up in a save: the
// test holds the Data directory's save lock, which the save of step 4 waits
// for, and lets go only once it has read the rows of steps 1 to 3, or after
// 20 s.
TEST(KvhostTable, WritesEachRowAsTheStepIsDone) {
  const Sandbox box;
  const fs::path bank = box.bank_file(4);
  const int data = ::open(bank.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(data, 0);
  ASSERT_EQ(::flock(data, LOCK_EX), 0);
  write_file(box.dir() / "held.kvs", "step bank=4 W0=1 /WR=5\nstep W0=2\nstep W0=3\nstep /WR=0\n");
  const std::string command = (box.dir() / fs::path(KVTEST_KVHOST).filename()).string() + " " + box.plugin().string() +
                              " " + (box.dir() / "held.kvs").string() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  const auto start = std::chrono::steady_clock::now();
  std::string output, before_save;
  bool held = true;
  while (std::chrono::steady_clock::now() < start + std::chrono::seconds(60)) {
    pollfd ready{::fileno(pipe), POLLIN, 0};
    if (::poll(&ready, 1, 10) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(::fileno(pipe), buffer, sizeof buffer);
      if (n <= 0) break;
      output.append(buffer, static_cast<std::size_t>(n));
    }
    if (held &&
        (read_table(output).rows.size() >= 3 || std::chrono::steady_clock::now() > start + std::chrono::seconds(20))) {
      held = false;
      before_save = output;
      ::flock(data, LOCK_UN);
    }
  }
  ::close(data);
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_EQ(read_table(before_save).rows.size(), 3u)
      << "the rows of steps 1 to 3 must be out while the save of step 4 waits\n"
      << before_save;
  EXPECT_EQ(read_table(output).rows.size(), 4u) << output;
  EXPECT_NE(read_file(bank).find("Memory0=3\r\n"), std::string::npos) << "the save went on once let go";
}
#endif

// Output that is lost is an error, exit status 1, with its target named.
TEST(KvhostOutput, FailsWhenItCannotWriteAnOutput) {
  const Sandbox box;
  const std::string full = machine_file("/dev/full"), script = source_path("tools/examples/save.kvs").string();
  const std::string missing = (box.dir() / "missing" / "run.vcd").string();
  const struct {
    std::vector<std::string> args;
    std::string output;  // standard output's file
    std::string message;
  } cases[] = {
      {{box.plugin().string(), script}, full, "kvhost: cannot write standard output: No space left on device"},
      {{"--csv", box.plugin().string(), script}, full, "kvhost: cannot write standard output: No space left on device"},
      {{"--help"}, full, "kvhost: cannot write standard output: No space left on device"},
      {{"--vcd", full, box.plugin().string(), script},
       "",
       "kvhost: cannot write " + full + ": No space left on device"},
      {{"--svg", full, box.plugin().string(), script},
       "",
       "kvhost: cannot write " + full + ": No space left on device"},
      {{"--vcd", missing, box.plugin().string(), script}, "", "kvhost: cannot write " + missing + ": No such file"},
      {{"--svg", box.dir().string(), box.plugin().string(), script},
       "",
       "kvhost: cannot write " + box.dir().string() + ": "},
  };
  for (const auto& c : cases) {
    const ProcessResult r = box.kvhost_args(c.args, Redirection{{}, c.output, true});
    EXPECT_EQ(r.exit_status, 1) << c.message << '\n' << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
}

#if !defined(_WIN32)
// A disk that fills during the run: a small tmpfs, as root.
TEST(KvhostOutput, FailsWhenTheDiskFillsDuringTheRun) {
  const Sandbox box;
  const fs::path disk = box.dir() / "disk";
  fs::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::string script;
  for (int i = 0; i < 2000; ++i) script += "step W0=" + std::to_string(i) + "\n";
  write_file(box.dir() / "long.kvs", script);
  const std::string vcd = (disk / "run.vcd").string(), table = (disk / "table.txt").string();
  const ProcessResult to_vcd = box.kvhost(box.dir() / "long.kvs", {"--vcd", vcd});
  const ProcessResult to_table =
      box.kvhost_args({box.plugin().string(), (box.dir() / "long.kvs").string()}, Redirection{{}, table, true});
  ::umount(disk.c_str());
  EXPECT_EQ(to_vcd.exit_status, 1) << to_vcd.output;
  EXPECT_NE(to_vcd.output.find("kvhost: cannot write " + vcd + ": No space left on device"), std::string::npos)
      << to_vcd.output;
  EXPECT_EQ(to_table.exit_status, 1) << to_table.output;
  EXPECT_NE(to_table.output.find("kvhost: cannot write standard output: No space left on device"), std::string::npos)
      << to_table.output;
}
#endif

}  // namespace
}  // namespace keepvault::tools::test
