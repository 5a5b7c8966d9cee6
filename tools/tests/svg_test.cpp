// kvhost --svg: the demo's timing diagram, rendered natively by librsvg
// (rsvg-convert) and looked at pixel by pixel; in the Win32 tree, the picture
// the README shows is the one the demo's kvhost.exe makes.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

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

// A ramp on W0 over `steps` steps, a save every 50 steps and a load every
// 200: the run of a long simulation.
std::string ramp_script(int steps) {
  std::string script = "step bank=1 /RD=5\n";
  for (int i = 1; i < steps; ++i) {
    script += "step W0=" + std::to_string(i);
    if (i % 50 == 0) script += " /WR=0";
    if (i % 50 == 10) script += " /WR=5";
    if (i % 200 == 0) script += " /RD=0";
    if (i % 200 == 20) script += " /RD=5";
    script += "\n";
  }
  return script;
}

std::string ramp_diagram(const Sandbox& box, int steps) {
  write_file(box.dir() / "ramp.kvs", ramp_script(steps));
  const ProcessResult r = box.kvhost(box.dir() / "ramp.kvs", {"--svg", (box.dir() / "ramp.svg").string()});
  EXPECT_EQ(r.exit_status, 0) << r.output;
  return read_file(box.dir() / "ramp.svg");
}

int attribute(const std::string& element, const std::string& name) {
  const std::size_t at = element.find(" " + name + "=\"");
  return at == std::string::npos ? -1 : std::stoi(element.substr(at + name.size() + 3));
}

// Every element of a kind, as its text from `open` up to `close`.
std::vector<std::string> elements(const std::string& svg, const std::string& open, const std::string& close) {
  std::vector<std::string> found;
  for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    found.push_back(svg.substr(at, svg.find(close, at) + close.size() - at));
  }
  return found;
}

// The entries of the tooltips of one lane ("main W0"): each a value and its
// steps.
std::set<std::string> tooltip_entries(const std::string& svg, const std::string& lane) {
  std::set<std::string> entries;
  const std::string open = "<title>" + lane + ": ";
  for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    std::istringstream list(svg.substr(at + open.size(), svg.find("</title>", at) - at - open.size()));
    for (std::string entry; std::getline(list >> std::ws, entry, ';');) entries.insert(entry);
  }
  return entries;
}

// Each step's value can be read in a tooltip, with its steps; values of
// steps next to each other share one.
TEST(KvhostSvg, EveryValueHasItsTooltip) {
  const Sandbox box;
  const std::string svg = ramp_diagram(box, 120);
  const std::set<std::string> w0 = tooltip_entries(svg, "main W0");
  EXPECT_EQ(w0.size(), 120u);
  EXPECT_TRUE(w0.contains("0 at steps 0 to 1"));
  // The script's line k is step k: W0 = k from step k + 1.
  for (int value = 1; value < 120; ++value) {
    EXPECT_TRUE(w0.contains(std::to_string(value) + " at step " + std::to_string(value + 1))) << value;
  }
  EXPECT_EQ(tooltip_entries(svg, "main bank"), (std::set<std::string>{"0 at step 0", "1 at steps 1 to 120"}));
  EXPECT_TRUE(tooltip_entries(svg, "main /WR").contains("5 (high) at steps 11 to 50"));
  EXPECT_TRUE(tooltip_entries(svg, "main /WR").contains("0 (low) at steps 51 to 60")) << "/WR falls at step 51";
}

// A long run comes in pages a screen wide, each with the pins' names, and
// its labels stop before the markers: none runs across a dashed line.
TEST(KvhostSvg, ALongRunComesInPagesWithLabelsClearOfTheMarkers) {
  const Sandbox box;
  const std::string svg = ramp_diagram(box, 10000);
  const std::string head = svg.substr(0, svg.find('>', svg.find("<svg")));
  EXPECT_LE(attribute(head, "width"), 1280) << head;
  const std::size_t pages = 42;  // of 240 steps
  EXPECT_NE(svg.find(">steps 9840 to 10000 (page 42 of 42)</text>"), std::string::npos) << "step 0 and 10,000 steps";
  for (const char* pin : {">/WR</text>", ">/RD</text>", ">W0</text>", ">R0</text>", ">bank</text>"}) {
    std::size_t count = 0;
    for (std::size_t at = svg.find(pin); at != std::string::npos; at = svg.find(pin, at + 1)) ++count;
    EXPECT_EQ(count, pages) << pin << " on every page";
  }

  struct Mark {
    int x, top, bottom;
  };
  std::vector<Mark> marks;
  for (const std::string& line : elements(svg, "<line ", ">")) {
    if (line.find("stroke-dasharray=\"5 3\"") == std::string::npos) continue;
    marks.push_back({attribute(line, "x1"), attribute(line, "y1"), attribute(line, "y2")});
  }
  EXPECT_EQ(marks.size(), 199u + 49u) << "a save every 50 steps, a load every 200";
  std::size_t labels = 0, saves = 0;
  for (const std::string& text : elements(svg, "<text x=", "</text>")) {
    const int x = attribute(text, "x"), y = attribute(text, "y");
    if (x <= 24 || text.find("text-anchor") != std::string::npos) continue;  // names and the axis
    const std::string word = text.substr(text.find('>') + 1, text.find("</") - text.find('>') - 1);
    const int end = x + static_cast<int>(word.size()) * 72 / 10;
    ++labels;
    saves += word == "save";
    for (const Mark& m : marks) {
      EXPECT_FALSE(y >= m.top && y - 12 <= m.bottom && m.x > x && m.x < end)
          << "\"" << word << "\" at x " << x << " to " << end << " crosses the marker at x " << m.x;
    }
  }
  EXPECT_EQ(saves, 199u) << "every save is labelled";
  // A label of four digits takes about nine steps of 4 pixels.
  EXPECT_GT(labels, 1000u) << "the ramp's values are labelled where they change";
}

// Past 10,000 steps a step is 2 pixels wide, in pages of 480 steps, and its
// tooltips are wider: the image holds no more of them than one of 10,000.
TEST(KvhostSvg, ARunOfMoreThanTenThousandStepsHasNarrowerSteps) {
  const Sandbox box;
  const std::string svg = ramp_diagram(box, 11999);
  EXPECT_NE(svg.find(">steps 11520 to 11999 (page 25 of 25)</text>"), std::string::npos);
  EXPECT_NE(svg.find("; steps 0 to 11999 in pages of 480</text>"), std::string::npos) << "the legend";
  const std::set<std::string> w0 = tooltip_entries(svg, "main W0");
  EXPECT_EQ(w0.size(), 11999u) << "every value, in fewer tooltips";
  EXPECT_TRUE(w0.contains("11998 at step 11999"));
  // Each 57 pixels wide at most (48 * 12,000 / 10,000), so at least 28 steps
  // of 2 pixels, and one more where a page ends.
  const std::size_t tooltips = elements(svg, "<title>main W0: ", "</title>").size();
  EXPECT_LE(tooltips, 25u * (960 / 56 + 1));
  EXPECT_GE(tooltips, 25u * (960 / 57));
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

  // A long run: every page of it is drawn, a screen wide.
  const std::string ramp = ramp_diagram(box, 10000);
  std::vector<int> page_tops;
  const std::string page_header = "font-weight=\"bold\" fill=\"#495057\">steps ";
  for (const std::string& text : elements(ramp, "<text x=\"12\"", "</text>")) {
    if (text.find(page_header) != std::string::npos) page_tops.push_back(attribute(text, "y"));
  }
  ASSERT_EQ(page_tops.size(), 42u);
  const fs::path png = box.dir() / "ramp.png";
  rendered_pixels(box.dir() / "ramp.svg", png, {});
  const Image image = read_png(png);
  EXPECT_LE(image.width, 1280u);
  page_tops.push_back(static_cast<int>(image.height));
  for (std::size_t page = 0; page + 1 < page_tops.size(); ++page) {
    std::vector<std::size_t> counts(palette.size());
    for (auto row = static_cast<std::size_t>(page_tops[page]); row < static_cast<std::size_t>(page_tops[page + 1]);
         ++row) {
      for (std::size_t column = 0; column < image.width; ++column) {
        for (std::size_t i = 0; i < palette.size(); ++i)
          counts[i] += image.pixels[row * image.width + column] == palette[i].colour;
      }
    }
    for (std::size_t i = 0; i < 3; ++i) EXPECT_GE(counts[i], 40u) << "page " << page + 1 << ": " << palette[i].what;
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
