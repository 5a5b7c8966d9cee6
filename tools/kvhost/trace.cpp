/*
 * Holds what the trace writers share: the order in which pins are listed, the check that output
 * was written, and a Trace that passes each call on to several others. all_pin_names and
 * all_pin_values must keep the same order, since a value is matched to its name by position. Lost
 * output is found from the stream's state and reported as an OutputError with the reason in errno.
 */
#include "trace.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <ostream>
#include <system_error>

namespace keepvault::tools {

bool is_strobe(std::string_view pin) {
  return std::any_of(strobes.begin(), strobes.end(), [&](const Strobe& s) { return s.pin == pin; });
}

std::vector<std::string> all_pin_names(const PinNames& pins) {
  std::vector<std::string> names = pins.inputs;
  names.insert(names.end(), pins.outputs.begin(), pins.outputs.end());
  names.emplace_back(bank_pin);
  return names;
}

std::vector<ext80::Ext80> all_pin_values(const TraceRow& row) {
  std::vector<ext80::Ext80> values = row.inputs;
  values.insert(values.end(), row.outputs.begin(), row.outputs.end());
  values.push_back(row.bank);
  return values;
}

void check_written(const std::ostream& out, const std::string& target) {
  if (out) return;
  // Copied first, because building the message may change errno; 0 means that no reason was left.
  const int reason = errno;
  throw OutputError("cannot write " + target + ": " +
                    (reason != 0 ? std::generic_category().message(reason) : std::string("the write failed")));
}

void flush_or_throw(std::ostream& out, const std::string& target) {
  if (out) {
    // Cleared only while the stream is good: after an earlier failure errno may still hold its
    // reason.
    errno = 0;
    out.flush();
  }
  check_written(out, target);
}

namespace {

class TraceSet final : public Trace {
 public:
  explicit TraceSet(std::vector<std::unique_ptr<Trace>> traces) : traces_(std::move(traces)) {}

  void start(const std::vector<TraceRow>& initial) override {
    for (const auto& t : traces_) t->start(initial);
  }
  void row(const TraceRow& row) override {
    for (const auto& t : traces_) t->row(row);
  }
  void note(const std::string& text) override {
    for (const auto& t : traces_) t->note(text);
  }
  // Every trace gets to write what it holds, whichever of them fails.
  void finish() override {
    std::exception_ptr first;
    for (const auto& t : traces_) {
      try {
        t->finish();
      } catch (const OutputError&) {
        // Later errors are dropped; the first is thrown after the loop.
        if (!first) first = std::current_exception();
      }
    }
    if (first) std::rethrow_exception(first);
  }

 private:
  std::vector<std::unique_ptr<Trace>> traces_;
};

}  // namespace

std::unique_ptr<Trace> trace_set(std::vector<std::unique_ptr<Trace>> traces) {
  return std::make_unique<TraceSet>(std::move(traces));
}

}  // namespace keepvault::tools
