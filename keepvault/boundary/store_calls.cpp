#include "boundary/store_calls.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace keepvault {

namespace {
constexpr char message_head[] = "nach ";
constexpr char message_tail[] = " kann nicht geschrieben werden";
}  // namespace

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
    if (trapped == 0) {
      // The message lives in this frame, which stays alive while the host's
      // handlers look at the exception; the path's heap copy does not.
      const std::string& path = failure.unwritable_path;
      message_length = sizeof message_head - 1 + path.size() + sizeof message_tail - 1;
      message = static_cast<char*>(__builtin_alloca(message_length + 1));
      std::memcpy(message, message_head, sizeof message_head - 1);
      std::memcpy(message + sizeof message_head - 1, path.data(), path.size());
      std::memcpy(message + sizeof message_head - 1 + path.size(), message_tail, sizeof message_tail);
    }
  }  // everything the store call acquired is released here
  if (trapped != 0) platform::raise_fp_trap(trapped);
  platform::raise_write_failure(message, message_length);
}

}  // namespace keepvault
