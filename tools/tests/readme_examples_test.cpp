// The step scripts that the READMEs quote run as the READMEs say; that each
// quote is its script as it is, the docs' quote check holds
// (scripts/check-quotes.sh).

#include <gtest/gtest.h>

#include "sandbox.h"

namespace keepvault::tools::test {
namespace {

namespace fs = std::filesystem;

// The scripts that a README quotes, in its order: a quote is a line
// "<!-- tools/examples/NAME.kvs -->" before a fenced block.
std::vector<std::string> quoted_scripts(const std::string& readme) {
  std::vector<std::string> scripts;
  const std::string mark = "<!-- ", script_mark = mark + "tools/examples/";
  for (std::size_t at = readme.find(script_mark); at != std::string::npos; at = readme.find(script_mark, at)) {
    const std::size_t name = at + mark.size();
    const std::size_t end = readme.find(" -->\n", name);
    if (end == std::string::npos) {
      ADD_FAILURE() << "an unclosed quote mark";
      break;
    }
    scripts.push_back(readme.substr(name, end - name));
    at = end;
  }
  return scripts;
}

TEST(ToolsReadme, QuotedScriptsRun) {
  for (const char* readme : {"README.md", "tools/README.md"}) {
    const std::vector<std::string> scripts = quoted_scripts(without_cr(read_file(source_path(readme))));
    ASSERT_FALSE(scripts.empty()) << readme;
    // One host directory per README, in its order: a load follows its save.
    const Sandbox box;
    for (const std::string& file : scripts) {
      const fs::path script = box.dir() / fs::path(file).filename();
      write_file(script, read_file(source_path(file)));
      const ProcessResult r = box.kvhost(script);
      EXPECT_EQ(r.exit_status, 0) << readme << ": " << file << '\n' << r.output;
    }
  }
}

}  // namespace
}  // namespace keepvault::tools::test
