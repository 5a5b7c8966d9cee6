#pragma once
// The elements of the host's three vectors that the component uses: packed
// ext80 values, element i at byte offset 10 * i.

#include <cstddef>

namespace keepvault::vector_layout {

// InputVector: W0..W15, then the two strobes; at least 18 elements.
inline constexpr std::size_t first_data_input = 0;
inline constexpr std::size_t write_strobe = 16;  // /WR
inline constexpr std::size_t read_strobe = 17;   // /RD
inline constexpr std::size_t input_elements = 18;

// OutputVector: R0..R15; at least 16 elements.
inline constexpr std::size_t first_data_output = 0;
inline constexpr std::size_t output_elements = 16;

// InstanceVector: the strobes' values at the previous step, and the bank
// number; at least 101 elements.
inline constexpr std::size_t previous_write_level = 50;
inline constexpr std::size_t previous_read_level = 51;
inline constexpr std::size_t bank_number = 100;
inline constexpr std::size_t instance_elements = 101;

}  // namespace keepvault::vector_layout
