/*
 * Moves whole files in and out as strings in binary mode, so that no line ending is translated,
 * and ties a randomly named directory to the life of the object that made it.
 */
#include "tests/support/files.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "tests/support/hex_text.h"

namespace keepvault::test {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TemporaryDirectory::TemporaryDirectory(std::string_view prefix) {
  std::mt19937_64 random(std::random_device{}());
  const std::filesystem::path parent = std::filesystem::temp_directory_path();
  // A name taken by another directory is drawn again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = parent / (std::string(prefix) + "-" + hex(random(), 16));
    // False means that the directory already exists, so the loop draws another name; other
    // failures throw from here.
    if (std::filesystem::create_directory(path_)) return;
  }
  throw std::runtime_error("cannot make a directory like " + path_.string());
}

TemporaryDirectory::~TemporaryDirectory() {
  // Taking the error here keeps a failed removal from throwing out of the destructor, which would
  // end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace keepvault::test
