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
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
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

// One host of a crowd on one bank: saves and loads in turn for `seconds`,
// and prints what it saw: "saves OK FAILED loads TORN ZERO", FAILED the saves
// that failed with the message, TORN the loads that were no whole save, ZERO
// those that gave 0.0 everywhere (the bank is never all zero in a crowd).
int crowd(long double bank, long writer, long seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long saved = 0, failed = 0, torn = 0, zero = 0;
  Vectors v;
  for (long n = 1; std::chrono::steady_clock::now() < end; ++n) {
    set_save_inputs(v, {writer, n});
    const CallOutcome outcome = save(v, bank);
    if (outcome.kind == CallOutcome::Kind::returned) {
      ++saved;
    } else if (outcome.kind == CallOutcome::Kind::write_failed) {
      if (failed++ == 0) std::fprintf(stderr, "crowd %ld: %s\n", writer, describe(outcome).c_str());
    } else {
      std::fprintf(stderr, "crowd %ld: %s\n", writer, describe(outcome).c_str());
      return 4;
    }
    if (load(v, bank).kind != CallOutcome::Kind::returned) return 4;
    const std::optional<SaveId> id = loaded_save(v);
    if (!id) {
      if (torn++ == 0) whole(v, "crowd");
    } else if (*id == SaveId{}) {
      ++zero;
    }
  }
  std::printf("saves %ld %ld loads %ld %ld\n", saved, failed, torn, zero);
  return 0;
}

// The lines of a bank file, by section ("" before the first), without their
// line ends.
std::map<std::string, std::vector<std::string>> sections_of(const std::string& bytes) {
  std::map<std::string, std::vector<std::string>> sections;
  std::string section;
  std::istringstream lines(bytes);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('[')) {
      section = line;
      sections[section];
    } else if (!line.empty()) {
      sections[section].push_back(line);
    }
  }
  return sections;
}

// Whether [Permanent] holds sixteen keys of one save.
bool one_save(const std::vector<std::string>& permanent) {
  if (permanent.size() != 16) return false;
  const long long base = std::atoll(permanent[0].c_str() + std::strlen("Memory0="));
  for (std::size_t i = 0; i < 16; ++i) {
    if (permanent[i] != "Memory" + std::to_string(i) + "=" + std::to_string(base + static_cast<long long>(i))) {
      return false;
    }
  }
  return base > 0 && base % 100 == 0;
}

// Copies `file` in a loop for `seconds`, as a reader of the bank would, and
// prints what it found: "snapshots N EMPTY UNPARSABLE USER_LOST", EMPTY the
// copies that were empty or missing, UNPARSABLE those whose [Permanent] was
// not sixteen keys of one save, USER_LOST those without every line of the
// other sections that the file had when this began.
int snapshots(const char* file, long seconds) {
  auto read = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto users = sections_of(read());
  users.erase("[Permanent]");
  if (users.empty()) {
    std::fprintf(stderr, "snapshots: %s has no section but [Permanent]\n", file);
    return 3;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long count = 0, empty = 0, unparsable = 0, user_lost = 0;
  while (std::chrono::steady_clock::now() < end) {
    ++count;
    const std::string bytes = read();
    if (bytes.empty()) {
      ++empty;
      continue;
    }
    const auto sections = sections_of(bytes);
    const auto permanent = sections.find("[Permanent]");
    if (permanent == sections.end() || !one_save(permanent->second)) ++unparsable;
    bool all_kept = true;
    for (const auto& [section, lines] : users) {
      const auto found = sections.find(section);
      all_kept = all_kept && found != sections.end() && found->second == lines;
    }
    if (!all_kept) ++user_lost;
  }
  std::printf("snapshots %ld %ld %ld %ld\n", count, empty, unparsable, user_lost);
  return 0;
}

// Copies `file` in a loop for `seconds` while two editors raise one key
// each, Memory0 and Memory1, and prints "edits N LOST": LOST the times a key
// went back from one copy to the next, an edit undone by another save that
// started from the file before it.
int edits(const char* file, long seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long count = 0, lost = 0;
  long long last[2] = {0, 0};
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(file, std::ios::binary);
    const auto sections = sections_of(std::string(std::istreambuf_iterator<char>(in), {}));
    const auto permanent = sections.find("[Permanent]");
    if (permanent == sections.end() || permanent->second.size() < 2) continue;
    ++count;
    for (std::size_t key = 0; key < 2; ++key) {
      const long long value = std::atoll(permanent->second[key].c_str() + std::strlen("Memory0="));
      if (value < last[key]) ++lost;
      last[key] = value;
    }
  }
  std::printf("edits %ld %ld\n", count, lost);
  return 0;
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
  if (mode == "crowd" && arguments.size() == 4) return crowd(number(1), number(2), number(3));
  if (mode == "snapshots" && arguments.size() == 3) return snapshots(arguments[1], number(2));
  if (mode == "edits" && arguments.size() == 3) return edits(arguments[1], number(2));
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
