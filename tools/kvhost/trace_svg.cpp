// The timing diagram of a run as an SVG image, for a browser: per instance,
// each strobe as a logic trace (high above 2.5), then each value that
// changes during the run as steps, its height by order among the values it
// takes (not by magnitude) and its text where there is room. The falling
// strobes are marked where the plug-in loads or saves, and the failed steps in
// red, their failure in the image's tooltip and below it. Pins that keep their
// starting value are left out. Held until the end, as changes only.

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>

#include "trace.h"

namespace keepvault::tools {

namespace {

// The look: sizes in pixels, a monospaced font of 12 px.
constexpr int char_width_tenths = 72;
constexpr int title_height = 52;
constexpr int instance_header = 22;
constexpr int logic_lane = 24;
constexpr int value_lane = 36;
constexpr int lane_gap = 4;
constexpr int instance_gap = 14;
constexpr int axis_height = 34;
constexpr int note_line = 16;
constexpr int plot_target_width = 960;
constexpr int narrowest_step = 4;
constexpr int widest_step = 100;
// The legend below the title, in characters.
constexpr std::size_t legend_chars =
    std::string_view("strobes: high above 2.5; values: steps, height by order; load, save: a strobe fell; failed")
        .size();

constexpr const char* text_colour = "#212529";
constexpr const char* logic_colour = "#2b8a3e";
constexpr const char* value_colour = "#343a40";
constexpr const char* grid_colour = "#dee2e6";
constexpr const char* failure_colour = "#e03131";

const char* action_colour(std::string_view action) { return action == "save" ? "#e8590c" : "#1c7ed6"; }

int text_width(std::size_t chars) { return static_cast<int>(chars) * char_width_tenths / 10; }

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

using Changes = std::vector<std::pair<int, ext80>>;  // (step, value from then on)

struct History {
  std::string instance;
  std::vector<Changes> pins;  // inputs, outputs, bank
  std::vector<std::pair<int, std::vector<std::string>>> edges;
  std::vector<std::pair<int, std::string>> failures;
};

class SvgTrace final : public Trace {
 public:
  SvgTrace(const std::string& path, std::string title, const PinNames& pins)
      : path_(path), out_(path, std::ios::binary), title_(std::move(title)), names_(all_pin_names(pins)) {
    flush_or_throw(out_, path_);
    // The strobes first, then the bank, the other inputs, the outputs.
    for (std::size_t i = 0; i < pins.inputs.size(); ++i) {
      if (is_strobe(pins.inputs[i])) lane_order_.push_back(i);
    }
    lane_order_.push_back(names_.size() - 1);
    for (std::size_t i = 0; i + 1 < names_.size(); ++i) {
      if (i >= pins.inputs.size() || !is_strobe(pins.inputs[i])) lane_order_.push_back(i);
    }
  }

  void start(const std::vector<TraceRow>& initial) override {
    for (const TraceRow& r : initial) {
      History h{r.instance, std::vector<Changes>(names_.size()), {}, {}};
      histories_.push_back(std::move(h));
      record(r);
    }
  }

  void row(const TraceRow& row) override {
    record(row);
    last_step_ = std::max(last_step_, row.step);
  }

  void note(const std::string& text) override { notes_.push_back(text); }

  void finish() override {
    errno = 0;
    out_ << render();
    out_.close();
    check_written(out_, path_);
  }

 private:
  void record(const TraceRow& r) {
    History& h =
        *std::find_if(histories_.begin(), histories_.end(), [&](const History& x) { return x.instance == r.instance; });
    std::vector<ext80> values = all_pin_values(r);
    for (std::size_t p = 0; p < values.size(); ++p) {
      if (h.pins[p].empty() || h.pins[p].back().second != values[p]) h.pins[p].emplace_back(r.step, values[p]);
    }
    if (!r.edges.empty()) h.edges.emplace_back(r.step, r.edges);
    if (!r.failure.empty()) h.failures.emplace_back(r.step, r.failure);
  }

  int x(int step) const { return label_width_ + step * step_width_; }

  std::string render() {
    const int units = last_step_ + 1;
    step_width_ = std::clamp(plot_target_width / units, narrowest_step, widest_step);
    std::size_t widest_label = 8;
    for (const std::string& n : names_) widest_label = std::max(widest_label, n.size());
    for (const History& h : histories_) widest_label = std::max(widest_label, h.instance.size());
    label_width_ = text_width(widest_label) + 24;
    const int width = std::max(x(units), text_width(legend_chars)) + 24;

    std::ostringstream body;
    int y = title_height;
    for (const History& h : histories_) y = instance(body, h, y) + instance_gap;
    y = axis(body, y, units);
    for (const History& h : histories_) {
      for (const auto& [step, failure] : h.failures) {
        body << "<text x=\"12\" y=\"" << y + 12 << "\" fill=\"" << failure_colour << "\">step " << step << ' '
             << escaped(h.instance) << " failed: " << escaped(failure) << "</text>\n";
        y += note_line;
      }
    }
    for (const std::string& n : notes_) {
      body << "<text x=\"12\" y=\"" << y + 12 << "\">" << escaped(n) << "</text>\n";
      y += note_line;
    }
    const int height = y + 12;

    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\" font-family=\"DejaVu Sans Mono, monospace\""
        << " font-size=\"12\" fill=\"" << text_colour << "\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
        << "<text x=\"12\" y=\"20\" font-size=\"14\" font-weight=\"bold\">kvhost: " << escaped(title_) << "</text>\n"
        << "<text x=\"12\" y=\"38\" fill=\"#495057\">strobes: high above 2.5; values: steps, height by order;"
        << " <tspan fill=\"" << action_colour("load") << "\">load</tspan>, <tspan fill=\"" << action_colour("save")
        << "\">save</tspan>: a strobe fell; <tspan fill=\"" << failure_colour << "\">failed</tspan></text>\n"
        << body.str() << "</svg>\n";
    return svg.str();
  }

  // The instance's block from y down: its lanes, edges and failures.
  int instance(std::ostream& out, const History& h, int top) {
    out << "<text x=\"12\" y=\"" << top + 15 << "\" font-weight=\"bold\">" << escaped(h.instance) << "</text>\n";
    int y = top + instance_header;
    for (std::size_t p : lane_order_) {
      const bool logic = p < names_.size() - 1 && is_strobe(names_[p]);
      if (!logic && h.pins[p].size() < 2) continue;
      const int height = logic ? logic_lane : value_lane;
      out << "<text x=\"24\" y=\"" << y + height / 2 + 4 << "\">" << escaped(names_[p]) << "</text>\n"
          << "<line x1=\"" << x(0) << "\" y1=\"" << y + height << "\" x2=\"" << x(last_step_ + 1) << "\" y2=\""
          << y + height << "\" stroke=\"" << grid_colour << "\"/>\n";
      if (logic) {
        logic_trace(out, h.pins[p], y, height);
      } else {
        value_trace(out, h.pins[p], y, height);
      }
      y += height + lane_gap;
    }
    const int bottom = y - lane_gap;
    for (const auto& [step, edges] : h.edges) {
      for (const std::string& pin : edges) {
        const auto strobe = std::find_if(strobes.begin(), strobes.end(), [&](const Strobe& s) { return s.pin == pin; });
        marker(out, step, top, bottom, action_colour(strobe->action), strobe->action);
      }
    }
    for (const auto& [step, failure] : h.failures) {
      out << "<rect x=\"" << x(step) << "\" y=\"" << top + instance_header << "\" width=\"" << step_width_
          << "\" height=\"" << bottom - top - instance_header << "\" fill=\"" << failure_colour
          << "\" fill-opacity=\"0.12\" stroke=\"" << failure_colour << "\"><title>step " << step << ' '
          << escaped(h.instance) << " failed: " << escaped(failure) << "</title></rect>\n";
      label(out, step, top, failure_colour, "failed");
    }
    return bottom;
  }

  // A line across the block at the step, with its label.
  void marker(std::ostream& out, int step, int top, int bottom, const char* colour, std::string_view word) {
    out << "<line x1=\"" << x(step) << "\" y1=\"" << top + 4 << "\" x2=\"" << x(step) << "\" y2=\"" << bottom
        << "\" stroke=\"" << colour << "\" stroke-width=\"2\" stroke-dasharray=\"5 3\"/>\n";
    label(out, step, top, colour, word);
  }

  // A word in the block's header at the step, where it fits and is not taken.
  void label(std::ostream& out, int step, int top, const char* colour, std::string_view word) {
    int& used = header_used_[{top, step}];
    if (text_width(word.size() + 1) + used > step_width_) return;
    out << "<text x=\"" << x(step) + 4 + used << "\" y=\"" << top + 15 << "\" fill=\"" << colour << "\">" << word
        << "</text>\n";
    used += text_width(word.size() + 1);
  }

  void logic_trace(std::ostream& out, const Changes& changes, int top, int height) {
    const auto level = [&](ext80 v) { return strobe_high(v) ? top + 4 : top + height - 4; };
    out << "<path fill=\"none\" stroke=\"" << logic_colour << "\" stroke-width=\"2\" d=\"M" << x(0) << ' '
        << level(changes.front().second);
    for (std::size_t i = 1; i < changes.size(); ++i) {
      out << " H" << x(changes[i].first) << " V" << level(changes[i].second);
    }
    out << " H" << x(last_step_ + 1) << "\"/>\n";
  }

  void value_trace(std::ostream& out, const Changes& changes, int top, int height) {
    std::vector<long double> numbers;
    for (const auto& [step, v] : changes) {
      if (number_text(v)) numbers.push_back(to_long_double(v));
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    const int span = height - 10;
    const auto level = [&](ext80 v) {
      if (numbers.size() < 2) return top + height / 2;
      const auto rank = std::lower_bound(numbers.begin(), numbers.end(), to_long_double(v)) - numbers.begin();
      return top + height - 5 - static_cast<int>(rank) * span / static_cast<int>(numbers.size() - 1);
    };
    std::string path;
    bool drawing = false;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      const auto [step, v] = changes[i];
      const int begin = x(step), end = x(i + 1 < changes.size() ? changes[i + 1].first : last_step_ + 1);
      const bool number = number_text(v).has_value();
      const int y = number ? level(v) : top + height / 2;
      if (number) {
        path += drawing ? " V" + std::to_string(y) : " M" + std::to_string(begin) + ' ' + std::to_string(y);
        path += " H" + std::to_string(end);
      } else {
        out << "<line x1=\"" << begin << "\" y1=\"" << y << "\" x2=\"" << end << "\" y2=\"" << y << "\" stroke=\""
            << failure_colour << "\" stroke-dasharray=\"2 2\"/>\n";
      }
      drawing = number;
      const std::string label = readable_literal(v);
      if (text_width(label.size()) + 6 > end - begin) continue;
      const int text_y = y < top + height / 2 ? y + 13 : y - 4;
      out << "<text x=\"" << begin + 3 << "\" y=\"" << text_y << "\">" << escaped(label) << "</text>\n";
    }
    out << "<path fill=\"none\" stroke=\"" << value_colour << "\" stroke-width=\"2\" d=\"" << path.substr(1)
        << "\"/>\n";
  }

  int axis(std::ostream& out, int top, int units) {
    out << "<line x1=\"" << x(0) << "\" y1=\"" << top << "\" x2=\"" << x(units) << "\" y2=\"" << top << "\" stroke=\""
        << value_colour << "\"/>\n"
        << "<text x=\"12\" y=\"" << top + 16 << "\">step</text>\n";
    int every = 1;
    for (const int k : {2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 100000, 1000000}) {
      if (every * step_width_ >= 32) break;
      every = k;
    }
    for (int t = 0; t <= units; t += every) {
      out << "<line x1=\"" << x(t) << "\" y1=\"" << top << "\" x2=\"" << x(t) << "\" y2=\"" << top + 5 << "\" stroke=\""
          << value_colour << "\"/>\n"
          << "<text x=\"" << x(t) << "\" y=\"" << top + 17 << "\" text-anchor=\"middle\">" << t << "</text>\n";
    }
    return top + axis_height;
  }

  const std::string path_;
  std::ofstream out_;
  const std::string title_;
  std::vector<std::string> names_;       // per instance: inputs, outputs, bank
  std::vector<std::size_t> lane_order_;  // indices into names_, top to bottom
  std::vector<History> histories_;
  std::vector<std::string> notes_;
  int last_step_ = 0;
  int step_width_ = 0;
  int label_width_ = 0;
  std::map<std::pair<int, int>, int> header_used_;  // (block top, step): header pixels taken
};

}  // namespace

std::unique_ptr<Trace> svg_trace(const std::string& path, std::string title, const PinNames& pins) {
  return std::make_unique<SvgTrace>(path, std::move(title), pins);
}

}  // namespace keepvault::tools
