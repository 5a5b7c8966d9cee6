#pragma once
// The elements of the host's three vectors that the component uses: packed
// ext80 values, element i at byte offset 10 * i. The public header owns the
// layout, which hosts build on; these are its names in the library's terms.

#include <cstddef>

#include "ext80/ext80.h"
#include "keepvault/keepvault.h"

namespace keepvault::store::vector_layout {

static_assert(ext80::bytes == KEEPVAULT_VALUE_BYTES);

// InputVector: W0..W15, then the two strobes.
inline constexpr std::size_t first_data_input = 0;
inline constexpr std::size_t write_strobe = KEEPVAULT_WRITE_STROBE;  // /WR
inline constexpr std::size_t read_strobe = KEEPVAULT_READ_STROBE;    // /RD
inline constexpr std::size_t input_elements = KEEPVAULT_INPUT_ELEMENTS;

// OutputVector: R0..R15.
inline constexpr std::size_t first_data_output = 0;
inline constexpr std::size_t output_elements = KEEPVAULT_OUTPUT_ELEMENTS;

// InstanceVector: the strobes' values at the previous step, and the bank
// number.
inline constexpr std::size_t previous_write_level = KEEPVAULT_PREVIOUS_WRITE_LEVEL;
inline constexpr std::size_t previous_read_level = KEEPVAULT_PREVIOUS_READ_LEVEL;
inline constexpr std::size_t bank_number = KEEPVAULT_BANK_NUMBER;
inline constexpr std::size_t instance_elements = KEEPVAULT_INSTANCE_ELEMENTS;

}  // namespace keepvault::store::vector_layout
