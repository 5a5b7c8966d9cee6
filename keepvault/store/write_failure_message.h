#pragma once
// The text of a failed key write: "nach <path> kann nicht geschrieben werden",
// with the bank file's full path.

#include <cassert>
#include <string_view>

namespace keepvault {

inline constexpr std::string_view write_failure_head = "nach ";
inline constexpr std::string_view write_failure_tail = " kann nicht geschrieben werden";

// The path inside such a message.
// Precondition: message is write_failure_head + path + write_failure_tail.
inline std::string_view path_in_write_failure(std::string_view message) {
  assert(message.starts_with(write_failure_head) && message.ends_with(write_failure_tail) &&
         message.size() >= write_failure_head.size() + write_failure_tail.size());
  return message.substr(write_failure_head.size(),
                        message.size() - write_failure_head.size() - write_failure_tail.size());
}

}  // namespace keepvault
