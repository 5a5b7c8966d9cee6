#pragma once
// The hosts that the durability tests start, kill and run side by side: the
// store test program started with "--store-child MODE ...". Save n of writer
// w puts (w * 1,000,000 + n) * 100 + i into key i, so that every load and
// every file tells which save it holds, and whether it holds one whole.

#include <optional>
#include <span>
#include <string>

#include "tests/store/store_harness.h"

namespace keepvault::test {

struct SaveId {
  long writer = 0;  // 0 and count 0: no save at all (0.0 everywhere)
  long count = 0;
  friend bool operator==(const SaveId&, const SaveId&) = default;
};

// The value of key `key` in save `id`.
long double saved_value(SaveId id, std::size_t key);

// The save the sixteen outputs hold, or none when they mix saves or a key
// is missing.
std::optional<SaveId> loaded_save(const Vectors& v);

// Runs a child mode, with the arguments after "--store-child"; gives the
// process's exit code: 0 done, 1 a load saw no whole save, 2 a save failed
// with the message, 3 the arguments are wrong, 4 a step failed otherwise.
//   save BANK / load BANK                 the round-trip inputs, saved or checked
//   save-loop BANK WRITER COUNT [READY]   COUNT saves (0: until killed); after
//                                         the first, creates the file READY
//   load-loop BANK COUNT                  COUNT loads, each one whole save
//   threads BANK THREADS COUNT            THREADS writers in threads of this
//                                         process, each saving COUNT times and
//                                         loading between the saves
//   crowd BANK WRITER SECONDS             saves and loads in turn for SECONDS;
//                                         prints "saves OK FAILED loads TORN
//                                         ZERO" (failed saves, loads of no
//                                         whole save, loads of 0.0 everywhere)
//   snapshots FILE SECONDS                copies FILE in a loop for SECONDS;
//                                         prints "snapshots N EMPTY UNPARSABLE
//                                         USER_LOST" (copies empty or missing,
//                                         without one whole save, or without
//                                         the other sections' lines of the start)
//   edits FILE SECONDS                    copies FILE in a loop for SECONDS
//                                         while editors raise Memory0 and
//                                         Memory1; prints "edits N LOST", LOST
//                                         the times a key went back
//   hold FILE                             stays until FILE is removed
//   wait-for READY GO MODE ...            loads the plug-in, creates READY,
//                                         and runs MODE once GO exists (a
//                                         tracer attached meanwhile sees only
//                                         MODE's calls)
//   refuse-renameat2 ERRNO MODE ...       MODE with every renameat2 failing with
//                                         ERRNO (Linux x86-64)
int run_store_child(std::span<char*> arguments);

}  // namespace keepvault::test
