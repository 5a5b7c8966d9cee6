#!/usr/bin/env bash
# Saves of many hosts at once, each figure the median of five runs beside its
# reference measured in the same run, in the same directory:
#   N hosts saving N banks of their own vs N processes doing the disk's floor
#     for a save on N files (target: at least 0.9 of the floor);
#   eight hosts saving one bank vs one host saving alone (at least 0.8);
#   one host's save vs the floor (at most 1.25); what taking and letting go
#     of the bank's lock, and listing the directory for dead saves' copies,
#     cost; and the save that finds nothing to change.
# On every core, then on two (taskset -c 0,1). Builds nothing: it needs a
# Release tree with the benchmarks (build/release). KEEPVAULT_BASELINE_DIR may
# name the Release tree of an earlier build, whose save that finds nothing to
# change is then measured beside this one's (run from a copy, so that its
# tree stays as it is).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
release="${KEEPVAULT_RELEASE_DIR:-$root/build/release}"
crowd="$release/bench/save_crowd" bench="$release/bench/keepvault_bench"
seconds=${KEEPVAULT_CROWD_SECONDS:-1}
for program in "$crowd" "$bench"; do
  [[ -x "$program" ]] || { echo "missing $program: build it first" >&2; exit 1; }
done

median() { tr ' ' '\n' | sort -g | awk 'NF { v[++n] = $1 } END { print v[int((n + 1) / 2)] }'; }
# Saves per second of one run of save_crowd MODE N; a failed save fails the run.
rate() {
  local out
  out=$("${cpus[@]}" "$crowd" "$1" "$2" "$seconds") || { echo "save_crowd $1 $2: $out" >&2; exit 1; }
  echo "${out%% *}"
}
# Microseconds per operation of keepvault_bench's benchmarks, medians of five.
bench_medians() {
  "${cpus[@]}" "$1" --benchmark_filter="$2" --benchmark_format=csv --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null |
    awk -F, '$1 ~ /_median"$/ { gsub(/"|\/real_time_median/, "", $1); print $1, $3 }'
}

echo "file system: $(stat -f -c %T "$release/bench"), $(nproc) cores, $seconds s a run"
for cores in all 0,1; do
  if [[ $cores == all ]]; then cpus=(); else cpus=(taskset -c "$cores"); fi
  echo
  echo "== cores: $cores"
  printf '%-3s %14s %14s %7s\n' N "hosts saves/s" "floor saves/s" ratio
  for n in 1 2 4 8 16; do
    hosts=() floor=()
    for run in 1 2 3 4 5; do
      hosts+=("$(rate banks "$n")")
      floor+=("$(rate floor "$n")")
    done
    h=$(echo "${hosts[*]}" | median) f=$(echo "${floor[*]}" | median)
    awk -v n="$n" -v h="$h" -v f="$f" 'BEGIN { printf "%-3s %14.0f %14.0f %7.2f (target at least 0.9)\n", n, h, f, h / f }'
  done
  one=() alone=()
  for run in 1 2 3 4 5; do
    one+=("$(rate one-bank 8)")
    alone+=("$(rate banks 1)")
  done
  o=$(echo "${one[*]}" | median) a=$(echo "${alone[*]}" | median)
  awk -v o="$o" -v a="$a" 'BEGIN { printf "eight hosts on one bank %.0f saves/s, one host alone %.0f: %.2f (target at least 0.8)\n", o, a, o / a }'
  bench_medians "$bench" '^(BankSave|FloorWriteFlushRename|SaveLock|SaveCopies)' >"${TMPDIR:-/tmp}/bench-save-crowd.$$"
  awk '{ t[$1] = $2 }
       END {
         printf "one host'"'"'s save %.0f us, the floor %.0f us: %.2f (target at most 1.25)\n", t["BankSaveChanged"], t["FloorWriteFlushRename"], t["BankSaveChanged"] / t["FloorWriteFlushRename"]
         printf "the lock taken and let go %.2f us; the directory listed for copies %.2f us\n", t["SaveLockTakenAndReleased"], t["SaveCopiesListed"]
         printf "a save that finds nothing to change (file and directory flushed): %.1f us\n", t["BankSaveEqual"]
       }' "${TMPDIR:-/tmp}/bench-save-crowd.$$"
  rm -f "${TMPDIR:-/tmp}/bench-save-crowd.$$"
  if [[ -n ${KEEPVAULT_BASELINE_DIR:-} ]]; then
    baseline=$(mktemp -d)
    cp "$KEEPVAULT_BASELINE_DIR/bench/keepvault_bench" "$KEEPVAULT_BASELINE_DIR"/keepvault/libkeepvault.so* "$baseline/"
    LD_LIBRARY_PATH=$baseline bench_medians "$baseline/keepvault_bench" '^BankSaveEqual' |
      awk '{ printf "the same save of the earlier build: %.1f us\n", $2 }'
    rm -rf "$baseline"
  fi
done
