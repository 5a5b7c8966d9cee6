/*
 * Starts powercut-fs as a child process, waits until it answers on its control socket, and takes
 * the mount down again when the object goes. A watchdog thread kills the server at the deadline.
 * The destructor and a failed constructor both end in shut_down, which joins the watchdog before
 * it unmounts and reaps the server. That order matters: the watchdog uses server_, so the child
 * may be reaped and server_ reset only once that thread has ended.
 */
#include "mount.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace powercut {

namespace {

// args is a copy because argv points into its strings, which must live and stay writable until the
// call returns. The null pointer ends the array.
pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Waits for a child at most this long; false if it is still running.
bool wait_for(pid_t pid, std::chrono::milliseconds limit, int& status) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || done < 0) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool unmount(const std::filesystem::path& root, const char* options) {
  int status = 0;
  const pid_t pid = spawn({"fusermount3", options, root.string()});
  return pid > 0 && wait_for(pid, std::chrono::seconds(10), status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

Mount::Mount(Mode mode, std::chrono::seconds deadline) {
  root_ = dir_.path() / "mnt";
  control_ = dir_.path() / "control";
  try {
    std::filesystem::create_directory(root_);
    server_ = spawn({POWERCUT_FS_PROGRAM, "--foreground", "--mode", mode_name(mode), "--control", control_.string(),
                     root_.string()});
    if (server_ < 0) throw std::runtime_error("cannot start " POWERCUT_FS_PROGRAM);
    // The control socket answers once the file system is mounted.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
      int exit_status = 0;
      // Checked before the socket, so that a server that died is reported at once and not after
      // ten seconds. It is reaped here, and -1 keeps shut_down from waiting for it again.
      if (::waitpid(server_, &exit_status, WNOHANG) == server_) {
        server_ = -1;
        throw std::runtime_error("powercut-fs stopped before it was mounted");
      }
      try {
        status();
        break;
      } catch (const std::runtime_error&) {
        if (std::chrono::steady_clock::now() >= end) throw;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    watchdog_ = std::thread([this, deadline] { watch(deadline); });
  } catch (...) {
    // The destructor does not run when the constructor throws, so the child is cleaned up here.
    shut_down();
    throw;
  }
}

Mount::~Mount() { shut_down(); }

void Mount::watch(std::chrono::seconds deadline) {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wake-ups and a stop requested before the wait began.
  if (stop_.wait_for(lock, deadline, [this] { return stopping_; })) return;
  std::fprintf(stderr, "powercut: the test outlived its deadline of %llds: killing powercut-fs\n",
               static_cast<long long>(deadline.count()));
  ::kill(server_, SIGKILL);
}

void Mount::shut_down() {
  if (watchdog_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex, so that the notification cannot fall between the watchdog's check and
      // its sleep.
      stopping_ = true;
    }
    stop_.notify_one();
    watchdog_.join();
  }
  if (server_ > 0) {
    // A process still inside the mount keeps it busy: then detach it lazily.
    if (!unmount(root_, "-u")) unmount(root_, "-uz");
    int status = 0;
    if (!wait_for(server_, std::chrono::seconds(10), status)) {
      ::kill(server_, SIGKILL);
      ::waitpid(server_, &status, 0);
    }
    server_ = -1;
  }
}

std::string Mount::command(const std::string& line) const {
  const Reply reply = request(control_, line);
  if (!reply.ok) throw std::runtime_error("powercut-fs refused '" + line + "': " + reply.text);
  return reply.text;
}

Status Mount::status() const {
  const std::string line = command("status");
  const auto parsed = parse_status(line);
  if (!parsed) throw std::runtime_error("powercut-fs status unreadable: " + line);
  return *parsed;
}

}  // namespace powercut
