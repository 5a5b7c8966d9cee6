#!/usr/bin/env bash
# A bank's save and load through the plug-in, natively and through
# Keepvault.dll under Wine, each beside the disk's floor measured in the same
# run and directory (a copy written, flushed and renamed over the file with
# the directory flushed; one read of the file), and under Wine beside a
# save of the sixteen keys through kernel32's profile calls; then the ratios
# that the store's targets name. Builds nothing: it needs a Release tree with
# the benchmarks (build/release) and a Win32 tree (build/win32).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
release="${KEEPVAULT_RELEASE_DIR:-$root/build/release}"
win32="${KEEPVAULT_WIN32_DIR:-$root/build/win32}"
bench="$release/bench/keepvault_bench"
timing="$win32/bench/win32/bank_timing.exe"
for program in "$bench" "$timing" "$win32/wine-run"; do
  [[ -x "$program" ]] || { echo "missing $program: build it first" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Name and microseconds per operation, one line each: the median of five
# runs, as a flush's time varies from one run to the next.
"$bench" --benchmark_filter='^(Bank|Floor)' --benchmark_format=csv --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null |
  awk -F, '$1 ~ /_median"$/ { gsub(/"|\/real_time_median/, "", $1); print $1, $3 }' | sort > "$work/native"
for run in 1 2 3 4 5; do "$win32/wine-run" "$timing" | tr -d '\r'; done |
  awk '{ times[$1] = times[$1] " " $2 }
       END {
         for (name in times) {
           n = split(times[name], t, " ")
           for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (t[j] + 0 < t[i] + 0) { x = t[i]; t[i] = t[j]; t[j] = x }
           print name, t[int((n + 1) / 2)]
         }
       }' | sort > "$work/wine"

echo "file system: $(stat -f -c %T "$release/bench")"
printf '%-24s %12s %12s\n' operation "native us" "Wine us"
join -a 2 -e - -o 0,1.2,2.2 "$work/native" "$work/wine" | awk '{ printf "%-24s %12s %12s\n", $1, $2, $3 }'
echo
ratio() {  # label, file, numerator, denominator, target
  awk -v label="$1" -v a="$3" -v b="$4" -v target="$5" '
    $1 == a { x = $2 } $1 == b { y = $2 }
    END { printf "%-48s %7.3f (target at most %s)\n", label, x / y, target }' "$2"
}
ratio "native save / the floor's save" "$work/native" BankSaveChanged FloorWriteFlushRename 1.25
ratio "native load / one read of the file" "$work/native" BankLoad FloorRead 3
ratio "native load of a large file / one read of it" "$work/native" BankLoadLargeFile FloorReadLargeFile 3
ratio "Wine save / kernel32's 16-key save" "$work/wine" BankSaveChanged Kernel32ProfileSave 0.2
ratio "Wine load / one read of the file" "$work/wine" BankLoad FloorRead 3
ratio "Wine load of a large file / one read of it" "$work/wine" BankLoadLargeFile FloorReadLargeFile 3
