// Saves per second of a crowd of processes, all in the Data directory beside
// this program, for a given time:
//   banks N SECONDS     N hosts, each saving a bank of its own
//   one-bank N SECONDS  N hosts saving one bank, taking turns
//   floor N SECONDS     N processes doing the disk's floor for a save, each on
//                       a file of its own
// Prints the saves per second of all of them together, and how many saves
// failed. The figures of one mode mean something only beside another's,
// measured in the same run on the same disk (scripts/bench-save-crowd.sh).

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bank_instance.h"

namespace {

using namespace keepvault::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Count {
  long saves = 0;
  long failures = 0;
};

Count run_one(std::string_view mode, int index, Clock::time_point end) {
  Count count;
  if (mode == "floor") {
    const std::string text = bank_sized_text();
    const fs::path file = data_directory() / ("Keepvault" + std::to_string(index + 1) + ".ini");
    const fs::path copy = data_directory() / ("Keepvault" + std::to_string(index + 1) + ".ini.copy");
    const int directory = ::open(data_directory().c_str(), O_RDONLY | O_DIRECTORY);
    while (Clock::now() < end) ++(floor_save(directory, copy, file, text) ? count.saves : count.failures);
    ::close(directory);
    return count;
  }
  Instance bank(mode == "one-bank" ? 1 : index + 1);
  for (int set = index * 2; Clock::now() < end; set ^= 1) {
    bank.set_inputs(set);
    ++(bank.saved() ? count.saves : count.failures);
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 4 ? argv[1] : "";
  if (mode != "banks" && mode != "one-bank" && mode != "floor") {
    std::fputs("usage: save_crowd banks|one-bank|floor N SECONDS\n", stderr);
    return 2;
  }
  const int processes = std::atoi(argv[2]);
  const double seconds = std::atof(argv[3]);
  fs::remove_all(data_directory());
  fs::create_directories(data_directory());
  int counts[2];
  if (::pipe(counts) != 0) return 1;
  const auto start = Clock::now() + std::chrono::milliseconds(100);  // all start together
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (int i = 0; i < processes; ++i) {
    if (::fork() == 0) {
      while (Clock::now() < start) {
      }
      const Count count = run_one(mode, i, end);
      const bool sent = ::write(counts[1], &count, sizeof count) == sizeof count;
      std::_Exit(sent ? 0 : 1);
    }
  }
  Count total;
  for (int i = 0; i < processes; ++i) {
    Count count;
    if (::read(counts[0], &count, sizeof count) != sizeof count) return 1;
    total.saves += count.saves;
    total.failures += count.failures;
  }
  while (::wait(nullptr) > 0) {
  }
  fs::remove_all(data_directory());
  std::printf("%.1f saves/s, %ld failed\n", static_cast<double>(total.saves) / seconds, total.failures);
  return total.failures == 0 ? 0 : 1;
}
