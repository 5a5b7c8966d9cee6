// KeepvaultCalculateStatus: the step for hosts that cannot catch a C++
// exception. Calculate's failures are caught here, where C++ still runs, and
// come back as a status and a record that the caller owns.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "boundary/failures.h"
#include "keepvault/keepvault.h"

namespace {

void describe(KeepvaultFailure* failure, std::string_view message, std::uint32_t condition, std::size_t path_offset,
              std::size_t path_length) {
  if (failure == nullptr) return;
  const std::size_t kept = std::min(message.size(), sizeof failure->message - 1);
  std::memcpy(failure->message, message.data(), kept);
  failure->message[kept] = '\0';
  failure->condition = condition;
  failure->message_length = static_cast<std::uint32_t>(message.size());
  failure->path_offset = static_cast<std::uint32_t>(path_offset);
  failure->path_length = static_cast<std::uint32_t>(path_length);
}

}  // namespace

extern "C" KEEPVAULT_EXPORT std::int32_t KeepvaultCalculateStatus(const void* input, void* output, void* instance,
                                                                  KeepvaultFailure* failure) {
  try {
    Calculate(input, output, instance);
    return KEEPVAULT_STEP_DONE;
  } catch (const keepvault::StoreWriteError& e) {
    describe(failure, e.what(), 0, keepvault::boundary::write_failure_head.size(), e.path().size());
    return KEEPVAULT_STEP_WRITE_FAILED;
  } catch (const keepvault::FloatingPointTrap& e) {
    describe(failure, e.what(), static_cast<std::uint32_t>(e.condition()), 0, 0);
    return KEEPVAULT_STEP_FP_TRAP;
  } catch (const std::bad_alloc&) {
    // The failure's own texts could not be copied into its exception.
    return KEEPVAULT_STEP_OUT_OF_MEMORY;
  }
}
