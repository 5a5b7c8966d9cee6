/*
 * Prepares the vectors for the store tests, runs one plug-in step on them, and makes, names and
 * reads the files such a step leaves in Data. A save or load is built from three calls: the bank
 * number is set, arm writes the previous and present strobe levels, and step hands the vectors to
 * the plug-in, which finds the falling edge itself. The Data directory has one fixed path that its
 * objects share, so two of them must not be alive at once.
 */
#include "tests/store/store_harness.h"

#include "platform/save_protocol.h"
#include "tests/store/machine.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

namespace keepvault::test {

// A step that completes stores the present levels over these previous ones, so a further edge on
// the same vectors needs another call.
void Vectors::arm(ext80::Ext80 write_now, ext80::Ext80 read_now) {
  set_instance(previous_write, ext(5.0L));
  set_instance(previous_read, ext(5.0L));
  set_input(write_strobe, write_now);
  set_input(read_strobe, read_now);
}

void Vectors::fill_outputs(ext80::Ext80 v) {
  for (std::size_t i = 0; i < 16; ++i) set_output(i, v);
}

const PluginHost& plugin() {
  // Beside the program, unless KEEPVAULT_STORE_PLUGIN names it (a host whose
  // directory is too deep for the loader).
  const char* elsewhere = std::getenv("KEEPVAULT_STORE_PLUGIN");
  // Constructed on the first call only: a change to the environment variable after that has no
  // effect.
  static const PluginHost host(elsewhere ? std::string(elsewhere) : executable_directory() + KEEPVAULT_PLUGIN_FILE);
  return host;
}

CallOutcome step(Vectors& v, std::uint16_t cw) {
  CallEnvironment env;
  env.x87_control_word = cw;
  return plugin().calculate(v.input.data(), v.output.data(), v.instance.data(), env);
}

CallOutcome save(Vectors& v, long double bank, std::uint16_t cw) {
  v.set_bank(bank);
  v.arm(ext(0.0L), ext(5.0L));
  return step(v, cw);
}

CallOutcome load(Vectors& v, long double bank, std::uint16_t cw) {
  v.set_bank(bank);
  v.arm(ext(5.0L), ext(0.0L));
  return step(v, cw);
}

char separator() {
#if defined(_WIN32)
  return '\\';
#else
  return '/';
#endif
}

DataDirectory::DataDirectory(bool create) {
  // Runs also when create is false, so a directory left by an earlier run cannot pass for one made
  // by the test.
  remove_directory_tree(path());
  if (create) std::filesystem::create_directory(path());
}

DataDirectory::~DataDirectory() { remove_directory_tree(path()); }

std::string DataDirectory::path() { return executable_directory() + "Data"; }

std::string DataDirectory::bank_file(std::string_view bank) {
  return path() + separator() + "Keepvault" + std::string(bank) + ".ini";
}

bool DataDirectory::exists() { return std::filesystem::exists(path()); }

std::string data_listing() {
  if (!DataDirectory::exists()) return "(no Data directory)";
  // The set sorts the names, because directory iteration has no fixed order and callers compare
  // the joined string.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(DataDirectory::path())) {
    std::string name = entry.path().filename().string();
    if (name != platform::save_protocol::lock_file_name) names.insert(std::move(name));
  }
  std::string listing;
  for (const auto& name : names) listing += (listing.empty() ? "" : " ") + name;
  return listing;
}

std::string key(std::size_t i) { return "Memory" + std::to_string(i); }

std::string bank_file_text(const std::vector<std::string>& texts) {
  std::string file = "[Permanent]\r\n";
  for (std::size_t i = 0; i < texts.size(); ++i) file += key(i) + "=" + texts[i] + "\r\n";
  return file;
}

std::vector<std::string> repeated(const std::string& text) { return std::vector<std::string>(16, text); }

std::string expected_message(const std::string& path) { return "nach " + path + " kann nicht geschrieben werden"; }

std::string describe(const CallOutcome& o) {
  switch (o.kind) {
    case CallOutcome::Kind::returned:
      return "returned";
    case CallOutcome::Kind::write_failed:
      return "write failed: " + o.message;
    case CallOutcome::Kind::fp_trap:
      return "fp trap " + std::to_string(o.condition);
    case CallOutcome::Kind::other:
      return "other failure: " + o.message;
  }
  return "?";
}

// A key with nothing after its equals sign gives an empty string, a missing key gives nullopt. The
// character after the key must be the equals sign, so asking for Memory1 skips the line
// Memory10=5.
std::optional<std::string> key_text(const std::string& file, std::string_view key) {
  std::istringstream lines(file);
  std::string line;
  bool in_section = false;
  while (std::getline(lines, line)) {
    // getline removes only the line feed; with the carriage return left on, the section line would
    // not equal [Permanent].
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("[")) {
      in_section = line == "[Permanent]";
    } else if (in_section && line.starts_with(key) && line.size() > key.size() && line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace keepvault::test
