/*
 * Reads a PNG into memory with libpng's simplified API and turns each libpng failure into an
 * exception that names the file.
 */
#include "png_pixels.h"

#include <png.h>

#include <stdexcept>
#include <string>

namespace keepvault::tools::test {

Image read_png(const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    throw std::runtime_error(path.string() + ": " + png.message);
  }
  // Set after the header read, which fills in the file's own format.
  png.format = PNG_FORMAT_RGBA;
  Image image{png.width, png.height, std::vector<Rgba>(std::size_t{png.width} * png.height)};
  if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) {
    throw std::runtime_error(path.string() + ": " + png.message);
  }
  return image;
}

}  // namespace keepvault::tools::test
