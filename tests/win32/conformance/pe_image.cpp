/*
 * Loads a whole PE32 file into memory and copies the fields a loader would look at into a PeImage,
 * without running or mapping the file. The headers are checked and the section table collected
 * first, because directory entries hold addresses relative to the loaded image that only the
 * sections can turn into file offsets. The export and import readers then follow those addresses,
 * and each read ends in one bounds-checked accessor, so a truncated or inconsistent file ends in
 * std::runtime_error.
 */
#include "tests/win32/conformance/pe_image.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace keepvault::test {

namespace {

constexpr std::uint16_t pe32_magic = 0x010B;
constexpr std::size_t export_directory = 0;
constexpr std::size_t import_directory = 1;
constexpr std::size_t tls_directory = 9;

class ImageFile {
 public:
  explicit ImageFile(const std::string& path) : path_(path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot be opened");
    // An empty file passes here with no bytes; the first read of a header field then reports it as
    // malformed.
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  template <class T>
  T at(std::size_t offset) const {
    // The first test keeps the unsigned subtraction from wrapping. In a 10-byte file, a 4-byte
    // read at offset 8 finds 10 - 8 = 2 bytes left and throws.
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) malformed("read past the end");
    T v;
    // Copied rather than cast, since a field may lie at an offset unaligned for T.
    std::memcpy(&v, bytes_.data() + offset, sizeof v);
    return v;
  }

  std::string string_at(std::size_t offset) const {
    std::string s;
    // A string without a terminator runs to the end of the file, where at() throws.
    for (char c; (c = at<char>(offset)) != '\0'; ++offset) s += c;
    return s;
  }

  [[noreturn]] void malformed(const char* what) const {
    throw std::runtime_error(path_ + ": not a PE32 image (" + what + ")");
  }

 private:
  std::string path_;
  std::vector<char> bytes_;
};

struct Section {
  std::uint32_t virtual_address, virtual_size, raw_offset, raw_size;
};

class Image {
 public:
  explicit Image(const std::string& path) : file_(path) {
    if (file_.at<std::uint16_t>(0) != 0x5A4D) file_.malformed("no MZ header");
    const std::uint32_t pe = file_.at<std::uint32_t>(0x3C);
    if (file_.at<std::uint32_t>(pe) != 0x0000'4550) file_.malformed("no PE signature");
    const std::size_t coff = pe + 4;
    machine_ = file_.at<std::uint16_t>(coff);
    const std::uint16_t section_count = file_.at<std::uint16_t>(coff + 2);
    const std::uint16_t optional_size = file_.at<std::uint16_t>(coff + 16);
    characteristics_ = file_.at<std::uint16_t>(coff + 18);
    optional_ = coff + 20;
    if (file_.at<std::uint16_t>(optional_) != pe32_magic) file_.malformed("not PE32");
    directory_count_ = file_.at<std::uint32_t>(optional_ + 92);
    // The section table starts where the declared optional header size ends, as that header's
    // length varies.
    const std::size_t sections = optional_ + optional_size;
    for (std::size_t i = 0; i < section_count; ++i) {
      const std::size_t s = sections + 40 * i;
      // The header stores size before address in both pairs, hence the offsets 12, 8, 20, 16 for
      // the order of Section's fields.
      sections_.push_back({file_.at<std::uint32_t>(s + 12), file_.at<std::uint32_t>(s + 8),
                           file_.at<std::uint32_t>(s + 20), file_.at<std::uint32_t>(s + 16)});
    }
  }

  const ImageFile& file() const { return file_; }
  std::uint16_t machine() const { return machine_; }
  std::uint16_t characteristics() const { return characteristics_; }

  // The directory's RVA, 0 when the image has none.
  std::uint32_t directory(std::size_t index) const {
    // Past the declared count the bytes belong to something else, so such an entry counts as
    // absent.
    if (index >= directory_count_) return 0;
    return file_.at<std::uint32_t>(optional_ + 96 + 8 * index);
  }

  std::size_t offset_of(std::uint32_t rva) const {
    for (const Section& s : sections_) {
      // The lower bound is tested first so that the difference cannot wrap. With a section at
      // address 0x3000 and raw offset 0x800, address 0x3010 gives file offset 0x810.
      if (rva >= s.virtual_address && rva - s.virtual_address < std::max(s.virtual_size, s.raw_size)) {
        return s.raw_offset + (rva - s.virtual_address);
      }
    }
    file_.malformed("address outside every section");
  }

  template <class T>
  T at_rva(std::uint32_t rva) const {
    return file_.at<T>(offset_of(rva));
  }
  std::string string_at_rva(std::uint32_t rva) const { return file_.string_at(offset_of(rva)); }

 private:
  ImageFile file_;
  std::uint16_t machine_ = 0;
  std::uint16_t characteristics_ = 0;
  std::size_t optional_ = 0;
  std::uint32_t directory_count_ = 0;
  std::vector<Section> sections_;
};

void read_exports(const Image& image, PeImage& into) {
  const std::uint32_t dir = image.directory(export_directory);
  if (dir == 0) return;
  into.export_module_name = image.string_at_rva(image.at_rva<std::uint32_t>(dir + 12));
  into.ordinal_base = image.at_rva<std::uint32_t>(dir + 16);
  into.exported_function_count = image.at_rva<std::uint32_t>(dir + 20);
  const std::uint32_t name_count = image.at_rva<std::uint32_t>(dir + 24);
  const std::uint32_t names = image.at_rva<std::uint32_t>(dir + 32);
  const std::uint32_t name_ordinals = image.at_rva<std::uint32_t>(dir + 36);
  for (std::uint32_t i = 0; i < name_count; ++i) {
    // The name and ordinal tables run in parallel; the ordinal table holds indexes without the
    // base, so index 2 with base 1 is ordinal 3.
    const auto index = image.at_rva<std::uint16_t>(name_ordinals + 2 * i);
    into.named_exports.push_back(
        {image.string_at_rva(image.at_rva<std::uint32_t>(names + 4 * i)), into.ordinal_base + index});
  }
}

void read_imports(const Image& image, PeImage& into) {
  const std::uint32_t dir = image.directory(import_directory);
  if (dir == 0) return;
  // Descriptors of 20 bytes, ended by one of zeros; the name's RVA at 12.
  for (std::uint32_t d = dir;; d += 20) {
    const std::uint32_t name = image.at_rva<std::uint32_t>(d + 12);
    // A zero name alone ends the list; the descriptor's other fields are not looked at.
    if (name == 0) break;
    into.imported_modules.push_back(image.string_at_rva(name));
  }
}

}  // namespace

PeImage read_pe_image(const std::string& path) {
  const Image image(path);
  PeImage result;
  result.machine = image.machine();
  result.characteristics = image.characteristics();
  read_exports(image, result);
  read_imports(image, result);
  result.has_tls_directory = image.directory(tls_directory) != 0;
  return result;
}

}  // namespace keepvault::test
