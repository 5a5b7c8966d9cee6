/*
 * Gives the tests file helpers and a host directory of their own. The constructor copies the two
 * tools and the plug-in into it, and the run methods start those copies, not the built originals.
 * Each run goes through run_process and loses its carriage returns, so one expected text serves on
 * Windows and elsewhere.
 */
#include "sandbox.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/save_protocol.h"

namespace keepvault::tools::test {

namespace fs = std::filesystem;

fs::path source_path(const std::string& relative) { return fs::path(KVTEST_SOURCE_DIR) / relative; }

std::string read_file(const fs::path& path) {
  // Binary mode keeps CR LF on Windows, so a comparison sees the file's real bytes.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string without_cr(std::string text) {
  // Drops every CR, also one that no LF follows.
  std::erase(text, '\r');
  return text;
}

std::string machine_file(const std::string& unix_path) {
#if defined(_WIN32)
  std::string path = "Z:" + unix_path;
  // /dev/full becomes Z:\dev\full.
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
#else
  return unix_path;
#endif
}

Sandbox::Sandbox(bool with_data) {
  // copy_file throws when a source is missing, so no test starts with a half-filled directory.
  fs::copy_file(KVTEST_KVHOST, dir() / fs::path(KVTEST_KVHOST).filename());
  fs::copy_file(KVTEST_KVBANK, dir() / fs::path(KVTEST_KVBANK).filename());
  fs::copy_file(KVTEST_PLUGIN, plugin());
  if (with_data) fs::create_directory(data());
}

fs::path Sandbox::plugin() const { return dir() / fs::path(KVTEST_PLUGIN).filename(); }

fs::path Sandbox::bank_file(long long bank) const { return data() / ("Keepvault" + std::to_string(bank) + ".ini"); }

ProcessResult Sandbox::kvhost_args(const std::vector<std::string>& args, bool stdout_only) const {
  // The flag is reversed here: stdout_only true means errors false, which drops standard error.
  return kvhost_args(args, Redirection{{}, {}, !stdout_only});
}

ProcessResult Sandbox::kvhost_args(const std::vector<std::string>& args, const Redirection& streams) const {
  std::vector<std::string> command = {(dir() / fs::path(KVTEST_KVHOST).filename()).string()};
  command.insert(command.end(), args.begin(), args.end());
  ProcessResult r = run_process(command, streams);
  r.output = without_cr(r.output);
  return r;
}

ProcessResult Sandbox::kvhost(const fs::path& script, const std::vector<std::string>& options) const {
  std::vector<std::string> args = options;
  args.push_back(plugin().string());
  args.push_back(script.string());
  return kvhost_args(args);
}

ProcessResult Sandbox::kvbank(const std::vector<std::string>& args, bool stdout_only) const {
  return kvbank(args, Redirection{{}, {}, !stdout_only});
}

ProcessResult Sandbox::kvbank(const std::vector<std::string>& args, const Redirection& streams) const {
  // Points kvbank at the Data directory beside the kvhost copy, so that both tools work on the
  // same banks.
  std::vector<std::string> command = {(dir() / fs::path(KVTEST_KVBANK).filename()).string(), "--data", data().string()};
  command.insert(command.end(), args.begin(), args.end());
  ProcessResult r = run_process(command, streams);
  r.output = without_cr(r.output);
  return r;
}

std::vector<std::string> Sandbox::data_files() const {
  std::vector<std::string> names;
  // Throws when there is no Data directory, as after with_data false if no tool has made one.
  for (const auto& entry : std::filesystem::directory_iterator(data())) {
    std::string name = entry.path().filename().string();
    if (name != keepvault::platform::save_protocol::lock_file_name) names.push_back(std::move(name));
  }
  // A directory iterator gives its entries in no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace keepvault::tools::test
