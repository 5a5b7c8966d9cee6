#pragma once
// Exact decimals of dyadic values for generating texts: a decimal integer in
// base 10^9 limbs, a representation of its own apart from the library's.

#include <cstdint>
#include <string>
#include <vector>

namespace keepvault::test {

// A decimal integer in base 10^9 limbs, lowest first: the exact decimal of a
// dyadic value, in a representation of its own.
class DecimalInteger {
 public:
  explicit DecimalInteger(std::uint64_t v) {
    for (; v != 0; v /= 1'000'000'000) limbs_.push_back(static_cast<std::uint32_t>(v % 1'000'000'000));
  }
  void add_one() {
    for (auto& limb : limbs_) {
      if (++limb < 1'000'000'000) return;
      limb = 0;
    }
    limbs_.push_back(1);
  }
  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      const std::uint64_t t = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(t % 1'000'000'000);
      carry = t / 1'000'000'000;
    }
    for (; carry != 0; carry /= 1'000'000'000) limbs_.push_back(static_cast<std::uint32_t>(carry % 1'000'000'000));
  }
  // times base^count, with base^chunk the largest power of base that fits 32 bits
  void multiply_power(std::uint32_t base, int chunk, int count) {
    std::uint32_t base_chunk = 1;
    for (int i = 0; i < chunk; ++i) base_chunk *= base;
    for (; count >= chunk; count -= chunk) multiply(base_chunk);
    for (; count > 0; --count) multiply(base);
  }
  std::string text() const {
    std::string s = std::to_string(limbs_.back());
    for (auto it = limbs_.rbegin() + 1; it != limbs_.rend(); ++it) {
      const std::string part = std::to_string(*it);
      s += std::string(9 - part.size(), '0') + part;
    }
    return s;
  }

 private:
  std::vector<std::uint32_t> limbs_;
};

// The decimal string minus one; the string is not zero.
inline std::string decrement(std::string s) {
  std::size_t i = s.size();
  while (s[--i] == '0') s[i] = '9';
  --s[i];
  const std::size_t first = s.find_first_not_of('0');
  return first == std::string::npos ? "0" : s.substr(first);
}

}  // namespace keepvault::test
