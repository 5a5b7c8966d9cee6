// kvhost --svg: the demo's timing diagram, rendered natively by librsvg
// (rsvg-convert) and looked at pixel by pixel; in the Win32 tree, the picture
// the README shows is the one the demo's kvhost.exe makes.

#include <gtest/gtest.h>

#include "sandbox.h"

#if !defined(_WIN32)
#include "png_pixels.h"
#endif

namespace keepvault::tools::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> demo_options = {"--fpu", "nearest,overflow", "--keep-going"};

// The diagram of the demo's script, as kvhost makes it.
std::string demo_diagram(const Sandbox& box) {
  std::vector<std::string> options = demo_options;
  options.insert(options.end(), {"--svg", (box.dir() / "diagram.svg").string()});
  const ProcessResult r = box.kvhost(source_path("tools/examples/diagram.kvs"), options);
  EXPECT_EQ(r.exit_status, 1) << "two steps fail\n" << r.output;
  return read_file(box.dir() / "diagram.svg");
}

TEST(KvhostSvg, NamesTheFailuresAndNotesInTheImage) {
  const Sandbox box;
  const std::string svg = demo_diagram(box);
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_NE(svg.find("<title>step 6 writer failed: "), std::string::npos) << "the tooltip of the failed step";
  EXPECT_NE(svg.find(">step 7 writer failed: "), std::string::npos) << "the failures below the diagram";
  EXPECT_NE(svg.find(">2 failed step(s), 0 unmet expectation(s)</text>"), std::string::npos);
  EXPECT_EQ(svg.find("W3"), std::string::npos) << "a pin that keeps its value has no lane";
}

#if defined(_WIN32)
// The README's picture is the diagram the demo makes: kvhost.exe under Wine.
TEST(KvhostSvg, TheReadmesPictureIsTheDemosDiagram) {
  const Sandbox box;
  EXPECT_NE(read_file(source_path("README.md")).find("](docs/kvhost-diagram.svg)"), std::string::npos);
  EXPECT_EQ(demo_diagram(box), read_file(source_path("docs/kvhost-diagram.svg")))
      << "scripts/demo.sh writes demo/host/diagram.svg: copy it to docs/";
}
#else
struct Palette {
  const char* what;
  Rgba colour;  // as trace_svg.cpp draws it
};

// Renders the SVG to the PNG file png with rsvg-convert and counts, for each
// colour, the pixels that hold it exactly, then those that are not white.
std::vector<std::size_t> rendered_pixels(const fs::path& svg, const fs::path& png,
                                         const std::vector<Palette>& palette) {
  const ProcessResult render = run_process({"rsvg-convert", "--output", png.string(), svg.string()});
  EXPECT_EQ(render.exit_status, 0) << render.output;
  const Image image = read_png(png);
  EXPECT_GT(image.width, 600u);
  EXPECT_GT(image.height, 400u);
  std::vector<std::size_t> counts(palette.size() + 1);
  for (const Rgba& p : image.pixels) {
    if (p != Rgba{255, 255, 255, 255}) ++counts.back();
    for (std::size_t i = 0; i < palette.size(); ++i) counts[i] += p == palette[i].colour;
  }
  return counts;
}

// A blank or empty image fails; so does one whose traces, edges or failures
// are not drawn.
TEST(KvhostSvg, RendersWithTracesEdgesAndFailuresDrawn) {
  const std::vector<Palette> palette = {
      {"the strobes' logic traces", {0x2b, 0x8a, 0x3e, 255}},
      {"the values' steps", {0x34, 0x3a, 0x40, 255}},
      {"the saves' markers", {0xe8, 0x59, 0x0c, 255}},
      {"the load's marker", {0x1c, 0x7e, 0xd6, 255}},
      {"the failures", {0xe0, 0x31, 0x31, 255}},
  };
  const Sandbox box;
  demo_diagram(box);
  for (const fs::path& svg : {box.dir() / "diagram.svg", source_path("docs/kvhost-diagram.svg")}) {
    const std::vector<std::size_t> counts = rendered_pixels(svg, box.dir() / "rendered.png", palette);
    for (std::size_t i = 0; i < palette.size(); ++i) {
      EXPECT_GE(counts[i], 40u) << svg << ": " << palette[i].what << " are missing";
    }
    EXPECT_GE(counts.back(), 10000u) << svg << ": the image is all but blank";
  }

  // The check itself: a blank image of the same kind fails it.
  write_file(box.dir() / "blank.svg",
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"500\">"
             "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/></svg>\n");
  const std::vector<std::size_t> blank = rendered_pixels(box.dir() / "blank.svg", box.dir() / "blank.png", palette);
  EXPECT_EQ(blank, std::vector<std::size_t>(palette.size() + 1, 0));
}
#endif

}  // namespace
}  // namespace keepvault::tools::test
