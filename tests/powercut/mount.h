#pragma once
// A powercut-fs mounted for one test in a fresh temporary directory, and
// always unmounted again. A deadline kills the file system if the test
// outlives it, so that calls blocked on the mount fail instead of hanging.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "protocol.h"
#include "tests/support/files.h"

namespace powercut {

class Mount {
 public:
  // Throws std::runtime_error when the file system cannot be mounted.
  explicit Mount(Mode mode, std::chrono::seconds deadline = std::chrono::seconds(120));
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  const std::filesystem::path& root() const { return root_; }        // the mounted directory
  const std::filesystem::path& control() const { return control_; }  // its socket, outside it

  // A control command (see powercut-ctl); throws std::runtime_error when refused.
  std::string command(const std::string& line) const;
  Status status() const;
  void reset() const { command("reset"); }
  void arm(std::uint64_t after_ops) const { command("arm " + std::to_string(after_ops)); }
  void apply() const { command("apply"); }
  void cut() const { command("cut"); }
  void sync() const { command("sync"); }

 private:
  void watch(std::chrono::seconds deadline);
  void shut_down();

  keepvault::test::TemporaryDirectory dir_{"powercut"};  // removed after the unmount
  std::filesystem::path root_;
  std::filesystem::path control_;
  pid_t server_ = -1;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread watchdog_;
};

}  // namespace powercut
