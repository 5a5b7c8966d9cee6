#pragma once
// The floating-point environment that governs a conversion: the rounding mode
// and which exceptions trap, with the x87's own encodings, so that a control
// word maps onto it field for field.

#include <cstdint>

namespace keepvault::ext80 {

// The x87 rounding-control field (control word bits 10-11).
enum class RoundingMode : std::uint8_t { to_nearest = 0, downward = 1, upward = 2, toward_zero = 3 };

// Conditions as bits of the x87 status word; the same bits of the control word
// mask them.
using FpConditions = std::uint8_t;
inline constexpr FpConditions fp_invalid = 0x01;
inline constexpr FpConditions fp_denormal = 0x02;
inline constexpr FpConditions fp_divide_by_zero = 0x04;
inline constexpr FpConditions fp_overflow = 0x08;
inline constexpr FpConditions fp_underflow = 0x10;
inline constexpr FpConditions fp_inexact = 0x20;
inline constexpr FpConditions fp_all_conditions = 0x3F;

struct FpEnvironment {
  RoundingMode rounding = RoundingMode::to_nearest;
  FpConditions unmasked = 0;  // conditions whose exception traps
  friend constexpr bool operator==(const FpEnvironment&, const FpEnvironment&) = default;
};

// Rounding to nearest, nothing trapped: the processor's and IEEE 754's default.
inline constexpr FpEnvironment default_fp_environment{};

// An environment from an x87 control word: masks in bits 0-5 (set = masked),
// rounding control in bits 10-11.
constexpr FpEnvironment from_x87_control_word(std::uint16_t cw) {
  return FpEnvironment{static_cast<RoundingMode>((cw >> 10) & 3u), static_cast<FpConditions>(~cw & fp_all_conditions)};
}

// The condition that traps among those raised: the unmasked one that the x87
// reports first (invalid, denormal, divide-by-zero, overflow, underflow,
// inexact), or 0 when every raised condition is masked.
constexpr FpConditions trapping_condition(FpConditions raised, FpEnvironment env) {
  const FpConditions trapped = static_cast<FpConditions>(raised & env.unmasked);
  return static_cast<FpConditions>(trapped & -trapped);  // lowest bit = highest priority
}

}  // namespace keepvault::ext80

namespace keepvault::ext80 {

// A conversion's result as the processor gives it with every exception masked,
// and the conditions it raises under the environment it was made in.
template <class T>
struct Converted {
  T value;
  FpConditions raised;
};

}  // namespace keepvault::ext80
