#pragma once
// The pixels of a PNG image, read with libpng.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace keepvault::tools::test {

struct Rgba {
  std::uint8_t r, g, b, a;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<Rgba> pixels;  // row by row, from the top left
};

// As 8-bit RGBA, whatever the file's format; throws std::runtime_error for a
// file that is no PNG image.
Image read_png(const std::filesystem::path& path);

}  // namespace keepvault::tools::test
