// The step scripts that the READMEs quote are the shipped examples, word for
// word, and they run as the READMEs say.

#include <gtest/gtest.h>

#include "sandbox.h"

namespace keepvault::tools::test {
namespace {

namespace fs = std::filesystem;

struct QuotedScript {
  std::string file;  // the example it quotes, named on the block's first line
  std::string text;
};

// Blocks fenced with ```kvs whose first line is "# tools/examples/NAME.kvs".
std::vector<QuotedScript> quoted_scripts(const std::string& readme) {
  std::vector<QuotedScript> scripts;
  const std::string open = "```kvs\n", close = "```\n", name_head = "# tools/examples/";
  for (std::size_t at = readme.find(open); at != std::string::npos; at = readme.find(open, at)) {
    at += open.size();
    const std::size_t end = readme.find(close, at);
    const std::size_t name_end = readme.find('\n', at);
    if (end == std::string::npos || readme.compare(at, name_head.size(), name_head) != 0) {
      ADD_FAILURE() << "a kvs block must start with \"" << name_head << "NAME.kvs\"";
      break;
    }
    scripts.push_back({readme.substr(at + 2, name_end - at - 2), readme.substr(name_end + 1, end - name_end - 1)});
    at = end;
  }
  return scripts;
}

TEST(ToolsReadme, QuotesTheShippedExamplesAndTheyRun) {
  for (const char* readme : {"README.md", "tools/README.md"}) {
    const std::vector<QuotedScript> scripts = quoted_scripts(without_cr(read_file(source_path(readme))));
    ASSERT_FALSE(scripts.empty()) << readme;
    // One host directory per README, in its order: a load follows its save.
    const Sandbox box;
    for (const QuotedScript& s : scripts) {
      EXPECT_EQ(s.text, without_cr(read_file(source_path(s.file))))
          << readme << ": " << s.file << " differs from its quote";
      const fs::path script = box.dir() / fs::path(s.file).filename();
      write_file(script, s.text);
      const ProcessResult r = box.kvhost(script);
      EXPECT_EQ(r.exit_status, 0) << readme << ": " << s.file << '\n' << r.output;
    }
  }
}

}  // namespace
}  // namespace keepvault::tools::test
