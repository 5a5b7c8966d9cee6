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
sizes_native="$release/bench/store_sizes"
sizes_wine="$win32/bench/win32/store_sizes.exe"
pin=()
if [[ ${1:-} == --cpus ]]; then
  pin=(taskset -c "$2")
  # A wineserver already running keeps its own processors: wait for it to
  # leave, so that the next one starts pinned.
  WINEPREFIX="${KEEPVAULT_WINEPREFIX:-$win32/wineprefix}" wineserver -w || true
fi
for program in "$bench" "$timing" "$win32/wine-run" "$sizes_native" "$sizes_wine"; do
  [[ -x "$program" ]] || { echo "missing $program: build it first" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Name and microseconds per operation, one line each: the median of five
# runs, as a flush's time varies from one run to the next.
"${pin[@]}" "$bench" --benchmark_filter='^(Bank|Floor)' --benchmark_format=csv --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null |
  awk -F, '$1 ~ /_median"$/ { gsub(/"|\/real_time_median/, "", $1); print $1, $3 }' | sort > "$work/native"
for run in 1 2 3 4 5; do "${pin[@]}" "$win32/wine-run" "$timing" | tr -d '\r'; done |
  awk '{ times[$1] = times[$1] " " $2 }
       END {
         for (name in times) {
           n = split(times[name], t, " ")
           for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (t[j] + 0 < t[i] + 0) { x = t[i]; t[i] = t[j]; t[j] = x }
           print name, t[int((n + 1) / 2)]
         }
       }' | sort > "$work/wine"

echo "file system: $(stat -f -c %T "$release/bench"); processors: ${2:-all $(nproc)}"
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

# --- At five file sizes ---
sizes=(1000 100000 1800000 16000000 60000000)
"${pin[@]}" "$sizes_native" times 5 "${sizes[@]}" > "$work/sizes-native"
"${pin[@]}" "$win32/wine-run" "$sizes_wine" times 5 "${sizes[@]}" | tr -d '\r' > "$work/sizes-wine"
for size in "${sizes[@]}"; do
  "${pin[@]}" "$sizes_native" peak "$size"
done > "$work/peak-native"
for size in "${sizes[@]}"; do
  "${pin[@]}" "$win32/wine-run" "$sizes_wine" peak "$size" | tr -d '\r'
done > "$work/peak-wine"

# Each ratio within its repetition, then the median of the five.
ratios() {  # times file, peak file
  awk -v peaks="$2" '
    BEGIN { while ((getline line < peaks) > 0) { split(line, f, " "); save_peak[f[2]] = f[3]; load_peak[f[2]] = f[4] } }
    { t[$2, $1, $3] = $4; sizes[$2] = 1; reps[$1] = 1 }
    function median(list,   n, i, j, x, v) {
      n = split(list, v, " ")
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] + 0 < v[i] + 0) { x = v[i]; v[i] = v[j]; v[j] = x }
      return v[int((n + 1) / 2)]
    }
    END {
      for (size in sizes) {
        s = u = l = st = ft = ""
        for (r in reps) {
          s = s " " t[size, r, "save"] / t[size, r, "floor"]
          u = u " " t[size, r, "unchanged"] / t[size, r, "unchanged-read"]
          l = l " " t[size, r, "load"] / t[size, r, "read"]
          st = st " " t[size, r, "save"]; ft = ft " " t[size, r, "floor"]
        }
        printf "%s %.0f %.0f %.2f %.2f %.2f %.1f %.1f\n", size, median(st), median(ft), median(s), median(u), median(l),
               save_peak[size] / 1e6, load_peak[size] / 1e6
      }
    }' "$1" | sort -n
}
echo
echo "At each size, the median of five repetitions, each ratio within its repetition (time in us;"
echo "peak: the growth of the process's peak memory over one changed save and one load, MB)"
for side in native wine; do
  echo
  echo "$side:"
  printf '%10s %10s %10s %12s %16s %11s %10s %10s\n' "file bytes" "save us" "floor us" "save/floor" "unchanged/read" "load/read" \
    "save peak" "load peak"
  ratios "$work/sizes-$side" "$work/peak-$side" | awk '{ printf "%10s %10s %10s %12s %16s %11s %10s %10s\n", $1, $2, $3, $4, $5, $6, $7, $8 }'
done
echo "(targets: save/floor at most 1.15, unchanged/read at most 1.5, load/read at most 1.3;"
echo " save peak at most twice the bank's section and a constant)"

# --- The wineserver's requests of one Win32 save, and of an equal save ---
# Counted in a +server trace: the requests of the thread that saves, between
# the marker events that it creates before and after each save (less the
# closing of the marker's own event).
# The trace is the wineserver's: one already running (started by an earlier
# run, with its own standard error) is waited out, so that this run starts one.
export WINEPREFIX="${KEEPVAULT_WINEPREFIX:-$win32/wineprefix}"
wineserver -w || true
WINEDEBUG=+server WINEDLLOVERRIDES="mscoree,mshtml=" "${pin[@]}" wine "$sizes_wine" calls 2> "$work/trace" > /dev/null
awk '
  /^[0-9a-f]+: create_event\(.*keepvault-mark-[0-9]/ {
    thread = substr($0, 1, index($0, ":") - 1)
    mark = substr($0, index($0, "keepvault-mark-") + 15, 1) + 0
    next
  }
  mark > 0 && index($0, thread ": ") == 1 && $0 ~ /^[0-9a-f]+: [a-z_]+\( / { count[mark]++ }
  END {
    printf "\nwineserver requests of a Win32 save that changes the file: %d\n", count[1] - 1
    printf "wineserver requests of a Win32 save whose texts the file holds: %d\n", count[2] - 1
  }' "$work/trace"
