#include "boundary/store_calls.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "store/write_failure_message.h"

namespace keepvault {

// Out of line and cold: the edge-free step stays a handful of instructions.
[[gnu::noinline, gnu::cold]] void run_store_calls(const StepVectors& vectors, bool load, bool save) {
  FpConditions trapped = 0;
  char* message = nullptr;
  std::size_t message_length = 0;
  {
    const FpEnvironment env = platform::current_fp_environment();
    StoreFailure failure = load ? LoadBank(vectors, env) : StoreFailure{};
    if (!failure.failed() && save) failure = SaveBank(vectors, env);
    if (!failure.failed()) return;
    trapped = failure.trapped;
    if (failure.unwritable) {
      // The message lives in this frame, which stays alive while the host's
      // handlers look at the exception; the path's heap copy does not.
      const std::string& path = failure.unwritable_path;
      const std::size_t head = write_failure_head.size();
      const std::size_t tail = write_failure_tail.size();
      message_length = head + path.size() + tail;
      message = static_cast<char*>(__builtin_alloca(message_length + 1));
      std::memcpy(message, write_failure_head.data(), head);
      std::memcpy(message + head, path.data(), path.size());
      std::memcpy(message + head + path.size(), write_failure_tail.data(), tail);
      message[message_length] = '\0';
    }
  }  // everything the store call acquired is released here
  if (trapped != 0) platform::raise_fp_trap(trapped);
  platform::raise_write_failure(message, message_length);
}

}  // namespace keepvault
