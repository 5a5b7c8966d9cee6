// The timing diagram of a run as an SVG image, for a browser: per instance,
// each strobe as a logic trace (high above 2.5), then each value that
// changes during the run as steps, its height by order among the values it
// takes on the page (not by magnitude), its text where it changes and there
// is room before the next marker, and every value's text and steps in its
// tooltip. The falling strobes are marked where the plug-in loads or saves,
// and the failed steps in red, their failure in the tooltip and below the
// diagram. Pins that keep their starting value are left out.
//
// A step is at least narrowest_step pixels wide, enough to point at (in a run
// of more than tooltip_run steps long_run_step, whose tooltips cover many
// steps anyway: half the pages, half the time in a browser); a run longer
// than a page of plot_target_width pixels holds is drawn in pages one below
// the other, each with the pins' names, so that no page is wider than a
// screen and a browser lays out the image at once. Held until the end, as
// changes only.

#include <algorithm>
#include <cerrno>
#include <fstream>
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
constexpr int page_header = 20;
constexpr int note_line = 16;
constexpr int plot_target_width = 960;
constexpr int narrowest_step = 4;
constexpr int long_run_step = 2;  // in a run of more than tooltip_run steps
// Chromium takes about 0.15 ms for each tooltip of an image of 10,000 steps,
// and more for each the larger the image: tooltips of neighbouring values
// are one, tooltip_width pixels wide in a run of up to tooltip_run steps,
// wider in a longer one so that it holds no more tooltips than such a run.
constexpr int tooltip_width = 48;
constexpr int tooltip_run = 10000;
constexpr int widest_step = 100;
// The legend below the title, as text; a long run adds how it is paged.
constexpr const char* legend_text =
    "strobes: high above 2.5; values: steps, height by order; load, save: a strobe fell; failed";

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

using Changes = std::vector<std::pair<int, ext80::Ext80>>;  // (step, value from then on)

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
    std::vector<ext80::Ext80> values = all_pin_values(r);
    for (std::size_t p = 0; p < values.size(); ++p) {
      if (h.pins[p].empty() || h.pins[p].back().second != values[p]) h.pins[p].emplace_back(r.step, values[p]);
    }
    if (!r.edges.empty()) h.edges.emplace_back(r.step, r.edges);
    if (!r.failure.empty()) h.failures.emplace_back(r.step, r.failure);
  }

  // The steps [first, end) that one page draws.
  struct Page {
    int first = 0;
    int end = 0;
  };

  int x(int step) const { return label_width_ + (step - page_.first) * step_width_; }

  std::string render() {
    const int units = last_step_ + 1;
    const int narrowest = last_step_ > tooltip_run ? long_run_step : narrowest_step;
    step_width_ = std::clamp(plot_target_width / units, narrowest, widest_step);
    tooltip_width_ = static_cast<int>(
        std::clamp<long long>(1LL * tooltip_width * units / tooltip_run, tooltip_width, plot_target_width));
    const int page_steps = std::min(units, plot_target_width / step_width_);
    const int pages = (units + page_steps - 1) / page_steps;
    std::size_t widest_label = 8;
    for (const std::string& n : names_) widest_label = std::max(widest_label, n.size());
    for (const History& h : histories_) widest_label = std::max(widest_label, h.instance.size());
    label_width_ = text_width(widest_label) + 24;
    const std::string legend = std::string(legend_text) + (pages > 1 ? "; steps 0 to " + std::to_string(last_step_) +
                                                                           " in pages of " + std::to_string(page_steps)
                                                                     : std::string());
    const int width = std::max(label_width_ + page_steps * step_width_, text_width(legend.size())) + 24;

    std::ostringstream body;
    int y = title_height;
    for (int p = 0; p < pages; ++p) {
      page_ = {p * page_steps, std::min(units, (p + 1) * page_steps)};
      if (pages > 1) {
        body << "<text x=\"12\" y=\"" << y + 14 << "\" font-weight=\"bold\" fill=\"#495057\">steps " << page_.first
             << " to " << page_.end - 1 << " (page " << p + 1 << " of " << pages << ")</text>\n";
        y += page_header;
      }
      for (const History& h : histories_) y = instance(body, h, y) + instance_gap;
      y = axis(body, y);
    }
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
        << "\">save</tspan>: a strobe fell; <tspan fill=\"" << failure_colour << "\">failed</tspan>"
        << escaped(legend.substr(std::string_view(legend_text).size())) << "</text>\n"
        << body.str() << "</svg>\n";
    return svg.str();
  }

  // The instance's block on the page from y down: its lanes, edges and
  // failures.
  int instance(std::ostream& out, const History& h, int top) {
    out << "<text x=\"12\" y=\"" << top + 15 << "\" font-weight=\"bold\">" << escaped(h.instance) << "</text>\n";
    // Where the block's marker lines stand: no label crosses one.
    marks_.clear();
    for (const auto& [step, edges] : h.edges) {
      if (step >= page_.first && step < page_.end) marks_.push_back(x(step));
    }
    for (const auto& [step, failure] : h.failures) {
      if (step >= page_.first && step < page_.end) marks_.push_back(x(step));
    }
    std::sort(marks_.begin(), marks_.end());
    int y = top + instance_header;
    for (std::size_t p : lane_order_) {
      const bool logic = p < names_.size() - 1 && is_strobe(names_[p]);
      if (!logic && h.pins[p].size() < 2) continue;
      const int height = logic ? logic_lane : value_lane;
      out << "<text x=\"24\" y=\"" << y + height / 2 + 4 << "\">" << escaped(names_[p]) << "</text>\n"
          << "<line x1=\"" << x(page_.first) << "\" y1=\"" << y + height << "\" x2=\"" << x(page_.end) << "\" y2=\""
          << y + height << "\" stroke=\"" << grid_colour << "\"/>\n";
      const Lane lane{h.instance + " " + names_[p], y, height};
      if (logic) {
        logic_trace(out, h.pins[p], lane);
      } else {
        value_trace(out, h.pins[p], lane);
      }
      y += height + lane_gap;
    }
    const int bottom = y - lane_gap;
    struct Word {
      int step;
      const char* colour;
      std::string_view text;
    };
    std::vector<Word> words;  // in the block's header
    for (const auto& [step, edges] : h.edges) {
      if (step < page_.first || step >= page_.end) continue;
      for (const std::string& pin : edges) {
        const auto strobe = std::find_if(strobes.begin(), strobes.end(), [&](const Strobe& s) { return s.pin == pin; });
        marker(out, step, top, bottom, action_colour(strobe->action));
        words.push_back({step, action_colour(strobe->action), strobe->action});
      }
    }
    for (const auto& [step, failure] : h.failures) {
      if (step < page_.first || step >= page_.end) continue;
      out << "<rect x=\"" << x(step) << "\" y=\"" << top + instance_header << "\" width=\"" << step_width_
          << "\" height=\"" << bottom - top - instance_header << "\" fill=\"" << failure_colour
          << "\" fill-opacity=\"0.12\" stroke=\"" << failure_colour << "\"><title>step " << step << ' '
          << escaped(h.instance) << " failed: " << escaped(failure) << "</title></rect>\n";
      words.push_back({step, failure_colour, "failed"});
    }
    // Left to right: a step's words follow each other.
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.step < b.step; });
    header_end_ = 0;
    for (const Word& w : words) label(out, w.step, top, w.colour, w.text);
    return bottom;
  }

  // The x of the first marker line right of from on the page, or the page's end.
  int next_mark(int from) const {
    const auto mark = std::upper_bound(marks_.begin(), marks_.end(), from);
    return mark == marks_.end() ? x(page_.end) : *mark;
  }

  // A line across the block at the step. (The strobe's tooltip tells the
  // edge: one tooltip more for each would slow the image down.)
  void marker(std::ostream& out, int step, int top, int bottom, const char* colour) {
    out << "<line x1=\"" << x(step) << "\" y1=\"" << top + 4 << "\" x2=\"" << x(step) << "\" y2=\"" << bottom
        << "\" stroke=\"" << colour << "\" stroke-width=\"2\" stroke-dasharray=\"5 3\"/>\n";
  }

  // A word in the block's header right of the step's marker, after the words
  // already there, where it fits before the next marker.
  void label(std::ostream& out, int step, int top, const char* colour, std::string_view word) {
    const int start = std::max(x(step) + 4, header_end_);
    const int end = start + text_width(word.size());
    if (end > next_mark(x(step))) return;
    out << "<text x=\"" << start << "\" y=\"" << top + 15 << "\" fill=\"" << colour << "\">" << word << "</text>\n";
    header_end_ = end + text_width(1);
  }

  // A lane of the block: its tooltips' prefix, its top and its height.
  struct Lane {
    std::string name;
    int top;
    int height;
  };

  // The changes that the page shows: each with the steps [begin, end) it
  // holds on the page, and all the steps it holds.
  struct Shown {
    ext80::Ext80 value;
    int begin, end;
    int first, last;
  };

  std::vector<Shown> shown(const Changes& changes) const {
    std::vector<Shown> visible;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      const int first = changes[i].first;
      const int end = i + 1 < changes.size() ? changes[i + 1].first : last_step_ + 1;
      if (end <= page_.first || first >= page_.end) continue;
      visible.push_back({changes[i].second, std::max(first, page_.first), std::min(end, page_.end), first, end - 1});
    }
    return visible;
  }

  // The tooltips of a lane: each value's text and steps, those of values
  // next to each other together over tooltip_width_ pixels at most.
  class Tooltips {
   public:
    Tooltips(const SvgTrace& svg, std::ostream& out, const Lane& lane) : svg_(svg), out_(out), lane_(lane) {}
    ~Tooltips() { flush(); }
    Tooltips(const Tooltips&) = delete;
    Tooltips& operator=(const Tooltips&) = delete;

    void add(const Shown& s, const std::string& text) {
      if (!text_.empty() && svg_.x(s.end) - begin_ > svg_.tooltip_width_) flush();
      if (text_.empty()) begin_ = svg_.x(s.begin);
      end_ = svg_.x(s.end);
      text_ += (text_.empty() ? ": " : "; ") + text + (s.first == s.last ? " at step " : " at steps ") +
               std::to_string(s.first);
      if (s.last != s.first) text_ += " to " + std::to_string(s.last);
    }

   private:
    void flush() {
      if (text_.empty()) return;
      out_ << "<rect x=\"" << begin_ << "\" y=\"" << lane_.top << "\" width=\"" << end_ - begin_ << "\" height=\""
           << lane_.height << "\" fill=\"#ffffff\" fill-opacity=\"0\"><title>" << escaped(lane_.name) << escaped(text_)
           << "</title></rect>\n";
      text_.clear();
    }

    const SvgTrace& svg_;
    std::ostream& out_;
    const Lane& lane_;
    std::string text_;
    int begin_ = 0, end_ = 0;
  };

  void logic_trace(std::ostream& out, const Changes& changes, const Lane& lane) {
    const auto level = [&](ext80::Ext80 v) { return strobe_high(v) ? lane.top + 4 : lane.top + lane.height - 4; };
    const std::vector<Shown> visible = shown(changes);
    out << "<path fill=\"none\" stroke=\"" << logic_colour << "\" stroke-width=\"2\" d=\"M" << x(page_.first) << ' '
        << level(visible.front().value);
    for (std::size_t i = 1; i < visible.size(); ++i) {
      out << " H" << x(visible[i].begin) << " V" << level(visible[i].value);
    }
    out << " H" << x(page_.end) << "\"/>\n";
    Tooltips tooltips(*this, out, lane);
    for (const Shown& s : visible)
      tooltips.add(s, readable_literal(s.value) + (strobe_high(s.value) ? " (high)" : " (low)"));
  }

  void value_trace(std::ostream& out, const Changes& changes, const Lane& lane) {
    const std::vector<Shown> visible = shown(changes);
    // The page's values in order: a ramp rises across every page.
    std::vector<long double> numbers;
    for (const Shown& s : visible) {
      if (number_text(s.value)) numbers.push_back(to_long_double(s.value));
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    const int span = lane.height - 10;
    const auto level = [&](ext80::Ext80 v) {
      if (numbers.size() < 2) return lane.top + lane.height / 2;
      const auto rank = std::lower_bound(numbers.begin(), numbers.end(), to_long_double(v)) - numbers.begin();
      return lane.top + lane.height - 5 - static_cast<int>(rank) * span / static_cast<int>(numbers.size() - 1);
    };
    // A value's text goes where it changes: within its own steps where it
    // fits there; otherwise over the next steps too, while they are too
    // short for a text of their own and no marker stands in the way.
    std::vector<std::string> texts;
    std::vector<int> own_room;  // the x up to which the text of each has room of its own
    for (const Shown& s : visible) {
      texts.push_back(readable_literal(s.value));
      own_room.push_back(std::min(x(s.end), next_mark(x(s.begin))));
    }
    const auto fits = [&](std::size_t i, int limit) {
      return x(visible[i].begin) + text_width(texts[i].size()) + 6 <= limit;
    };
    std::vector<int> next_own_label(visible.size() + 1,
                                    x(page_.end));  // the begin of the next text with room of its own
    for (std::size_t i = visible.size(); i-- > 0;) {
      next_own_label[i] = fits(i, own_room[i]) ? x(visible[i].begin) : next_own_label[i + 1];
    }
    int labels_end = 0;
    Tooltips tooltips(*this, out, lane);
    std::string path;
    bool drawing = false;
    for (std::size_t i = 0; i < visible.size(); ++i) {
      const Shown& s = visible[i];
      const int begin = x(s.begin), end = x(s.end);
      const bool number = number_text(s.value).has_value();
      const int y = number ? level(s.value) : lane.top + lane.height / 2;
      if (number) {
        path += drawing ? " V" + std::to_string(y) : " M" + std::to_string(begin) + ' ' + std::to_string(y);
        path += " H" + std::to_string(end);
      } else {
        out << "<line x1=\"" << begin << "\" y1=\"" << y << "\" x2=\"" << end << "\" y2=\"" << y << "\" stroke=\""
            << failure_colour << "\" stroke-dasharray=\"2 2\"/>\n";
      }
      drawing = number;
      tooltips.add(s, texts[i]);
      const bool own = fits(i, own_room[i]);
      if (begin < labels_end || !(own || fits(i, std::min(next_own_label[i + 1], next_mark(begin))))) continue;
      const int text_y = y < lane.top + lane.height / 2 ? y + 13 : y - 4;
      out << "<text x=\"" << begin + 3 << "\" y=\"" << text_y << "\">" << escaped(texts[i]) << "</text>\n";
      labels_end = begin + text_width(texts[i].size()) + 6;
    }
    if (!path.empty()) {
      out << "<path fill=\"none\" stroke=\"" << value_colour << "\" stroke-width=\"2\" d=\"" << path.substr(1)
          << "\"/>\n";
    }
  }

  int axis(std::ostream& out, int top) {
    out << "<line x1=\"" << x(page_.first) << "\" y1=\"" << top << "\" x2=\"" << x(page_.end) << "\" y2=\"" << top
        << "\" stroke=\"" << value_colour << "\"/>\n"
        << "<text x=\"12\" y=\"" << top + 16 << "\">step</text>\n";
    int every = 1;
    for (const int k : {2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 100000, 1000000}) {
      if (every * step_width_ >= 32) break;
      every = k;
    }
    for (int t = (page_.first + every - 1) / every * every; t <= page_.end; t += every) {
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
  int tooltip_width_ = 0;
  Page page_;               // the page being drawn
  std::vector<int> marks_;  // the x of each marker line of the block being drawn, in order
  int header_end_ = 0;      // where the block's header words end
};

}  // namespace

std::unique_ptr<Trace> svg_trace(const std::string& path, std::string title, const PinNames& pins) {
  return std::make_unique<SvgTrace>(path, std::move(title), pins);
}

}  // namespace keepvault::tools
