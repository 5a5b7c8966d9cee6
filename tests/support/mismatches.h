#pragma once
// The disagreements a test finds over many cases: every one counted, the
// first ten kept in words for the report, so that a broken conversion fails
// with a message that can be read.

#include <string>

namespace keepvault::test {

class Mismatches {
 public:
  void add(const std::string& description) {
    if (++count_ <= kept) report_ += "\n  " + description;
  }
  long count() const { return count_; }
  // The first ten descriptions, each on a line of its own.
  const std::string& report() const { return report_; }

 private:
  static constexpr long kept = 10;
  long count_ = 0;
  std::string report_;
};

}  // namespace keepvault::test
