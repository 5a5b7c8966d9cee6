#pragma once
// Whole files as bytes, and a directory of a test's own.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace keepvault::test {

// The file's bytes, or none where it cannot be opened.
std::optional<std::string> read_file(const std::filesystem::path& path);
// Makes or truncates the file and writes the bytes.
void write_file(const std::filesystem::path& path, const std::string& bytes);

// A fresh directory below the system's temporary one, "PREFIX-" and a random
// suffix, removed with everything in it at the end.
class TemporaryDirectory {
 public:
  // Throws std::runtime_error when no directory can be made.
  explicit TemporaryDirectory(std::string_view prefix);
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace keepvault::test
