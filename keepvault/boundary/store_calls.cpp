#include "boundary/store_calls.h"

#include <cstring>

#include "boundary/failures.h"
#include "platform/platform.h"

namespace keepvault::boundary {

char DecimalMark = '.';

// Out of line and cold: the edge-free step stays a handful of instructions.
[[gnu::noinline, gnu::cold]] void run_store_calls(const store::StepVectors& vectors, bool load, bool save) {
  ext80::FpConditions trapped = 0;
  char* message = nullptr;
  std::size_t message_length = 0, path_length = 0;
  {
    const ext80::FpEnvironment env = ext80::from_x87_control_word(platform::x87_control_word());
    store::StoreFailure failure = load ? store::LoadBank(vectors, env, DecimalMark) : store::StoreFailure{};
    if (!failure.failed() && save) failure = store::SaveBank(vectors, env, DecimalMark);
    if (!failure.failed()) return;
    trapped = failure.trapped;
    if (failure.unwritable) {
      // The message lives in this frame, which stays alive while the host's
      // handlers look at the exception; the path's heap copy does not.
      const std::string& path = failure.unwritable_path;
      const std::size_t head = write_failure_head.size();
      const std::size_t tail = write_failure_tail.size();
      path_length = path.size();
      message_length = head + path_length + tail;
      message = static_cast<char*>(__builtin_alloca(message_length + 1));
      std::memcpy(message, write_failure_head.data(), head);
      std::memcpy(message + head, path.data(), path_length);
      std::memcpy(message + head + path_length, write_failure_tail.data(), tail);
      message[message_length] = '\0';
    }
  }  // everything the store call acquired is released here
  if (trapped != 0) raise_fp_trap(trapped);
  raise_write_failure({message, message_length}, {message + write_failure_head.size(), path_length});
}

}  // namespace keepvault::boundary
