#include "tests/store/store_children.h"

#if defined(__linux__) && defined(__x86_64__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/store/store_round_trip.h"

namespace keepvault::test {

namespace {

constexpr long values_per_writer = 1'000'000;

long long save_base(SaveId id) { return (id.writer * values_per_writer + id.count) * 100LL; }

// The exit code of a save's outcome: 0 done, 2 failed with the message, 4
// anything else; a failure is told on standard error.
int save_status(const CallOutcome& outcome) {
  if (outcome.kind == CallOutcome::Kind::returned) return 0;
  std::fprintf(stderr, "%s\n", describe(outcome).c_str());
  const bool as_expected =
      outcome.kind == CallOutcome::Kind::write_failed && outcome.message == expected_message(outcome.path);
  return as_expected ? 2 : 4;
}

int round_trip(std::string_view mode, long double bank) {
  Vectors v;
  if (mode == "save") {
    set_round_trip_inputs(v);
    return save_status(save(v, bank));
  }
  if (load(v, bank).kind != CallOutcome::Kind::returned) return 4;
  const std::string mismatches = round_trip_mismatches(v);
  if (mismatches.empty()) return 0;
  std::fprintf(stderr, "%s\n", mismatches.c_str());
  return 1;
}

void set_save_inputs(Vectors& v, SaveId id) {
  for (std::size_t i = 0; i < 16; ++i) v.set_input(i, ext(saved_value(id, i)));
}

int save_loop(long double bank, long writer, long count, const char* ready) {
  Vectors v;
  for (long n = 1; count == 0 || n <= count; ++n) {
    set_save_inputs(v, {writer, n});
    if (const int status = save_status(save(v, bank)); status != 0) return status;
    if (n == 1 && ready != nullptr) std::ofstream{ready};
  }
  return 0;
}

bool whole(const Vectors& v, const char* who) {
  if (loaded_save(v)) return true;
  std::fprintf(stderr, "%s: a load saw no whole save:", who);
  for (std::size_t i = 0; i < 16; ++i) std::fprintf(stderr, " %.0Lf", value_of(v.output_at(i)));
  std::fputc('\n', stderr);
  return false;
}

int load_loop(long double bank, long count) {
  Vectors v;
  for (long n = 0; n < count; ++n) {
    if (load(v, bank).kind != CallOutcome::Kind::returned) return 4;
    if (!whole(v, "load-loop")) return 1;
  }
  return 0;
}

// Several writers in threads of one process: the plug-in's own saves must
// take turns as those of processes do.
int threads(long double bank, long thread_count, long count) {
  std::atomic<int> status{0};
  std::vector<std::thread> writers;
  for (long t = 1; t <= thread_count; ++t) {
    writers.emplace_back([&, t] {
      Vectors v;
      v.set_bank(bank);
      for (long n = 1; n <= count && status == 0; ++n) {
        set_save_inputs(v, {t, n});
        v.arm(ext(0.0L), ext(5.0L));
        plugin().calculate_unchecked(v.input.data(), v.output.data(), v.instance.data());
        v.arm(ext(5.0L), ext(0.0L));
        plugin().calculate_unchecked(v.input.data(), v.output.data(), v.instance.data());
        if (!whole(v, "threads")) status = 1;
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  return status;
}

// Stays while `file` exists (a Wine process that keeps the prefix's server
// up while the tests kill others).
int hold(const char* file) {
  while (std::ifstream(file)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 0;
}

// Waits until `file` exists (a tracer attached meanwhile sees only what
// follows).
void wait_for(const char* file) {
  while (!std::ifstream(file)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

#if defined(__linux__) && defined(__x86_64__)
// Makes every renameat2 of this process fail with `error`, as a seccomp
// filter of a container does or an old kernel that lacks it.
bool refuse_renameat2(int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
#endif

}  // namespace

long double saved_value(SaveId id, std::size_t key) {
  return static_cast<long double>(save_base(id) + static_cast<long long>(key));
}

std::optional<SaveId> loaded_save(const Vectors& v) {
  bool nothing_saved = true;
  for (std::size_t i = 0; i < 16; ++i) nothing_saved = nothing_saved && v.output_at(i) == ext(0.0L);
  if (nothing_saved) return SaveId{};
  const long double first = value_of(v.output_at(0));
  const auto base = static_cast<long long>(first);
  if (static_cast<long double>(base) != first || base % 100 != 0 || base <= 0) return std::nullopt;
  const SaveId id{static_cast<long>(base / 100 / values_per_writer), static_cast<long>(base / 100 % values_per_writer)};
  for (std::size_t i = 0; i < 16; ++i) {
    if (v.output_at(i) != ext(saved_value(id, i))) return std::nullopt;
  }
  return id;
}

int run_store_child(std::span<char*> arguments) {
  auto number = [&](std::size_t i) { return std::strtol(arguments[i], nullptr, 10); };
  const std::string_view mode = arguments.empty() ? "" : arguments[0];
  if ((mode == "save" || mode == "load") && arguments.size() == 2) {
    return round_trip(mode, std::strtold(arguments[1], nullptr));
  }
  if (mode == "save-loop" && (arguments.size() == 4 || arguments.size() == 5)) {
    return save_loop(number(1), number(2), number(3), arguments.size() == 5 ? arguments[4] : nullptr);
  }
  if (mode == "load-loop" && arguments.size() == 3) return load_loop(number(1), number(2));
  if (mode == "threads" && arguments.size() == 4) return threads(number(1), number(2), number(3));
  if (mode == "hold" && arguments.size() == 2) return hold(arguments[1]);
  if (mode == "wait-for" && arguments.size() >= 4) {
    plugin();  // loaded first: the loader's calls are not the step's
    std::ofstream{arguments[1]};
    wait_for(arguments[2]);
    return run_store_child(arguments.subspan(3));
  }
#if defined(__linux__) && defined(__x86_64__)
  if (mode == "refuse-renameat2" && arguments.size() >= 3) {
    if (!refuse_renameat2(static_cast<int>(number(1)))) return 4;
    return run_store_child(arguments.subspan(2));
  }
#endif
  std::fputs("store child: unknown mode or arguments\n", stderr);
  return 3;
}

}  // namespace keepvault::test
