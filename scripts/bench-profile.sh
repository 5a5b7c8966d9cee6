#!/usr/bin/env bash
# The profile service's save and load of a bank's sixteen keys, natively and
# through kernel32 under Wine, in one run on the same kind of file in the same
# directory, and the ratio native/Wine of each. Builds nothing: it needs
#   KEEPVAULT_RELEASE_DIR (default build/h3-release): a Release tree with
#     -DKEEPVAULT_BENCHMARKS=ON and keepvault_bench built,
#   KEEPVAULT_WIN32_DIR (default build/h3-win32): a Win32 tree with
#     profile_timing built.
# Usage: scripts/bench-profile.sh [directory for the files, default $TMPDIR or /tmp]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
release="${KEEPVAULT_RELEASE_DIR:-$root/build/h3-release}"
win32="${KEEPVAULT_WIN32_DIR:-$root/build/h3-win32}"
bench="$release/bench/keepvault_bench"
timing="$win32/tests/win32/profile_differential/profile_timing.exe"
for program in "$bench" "$timing" "$win32/wine-run"; do
  [[ -x "$program" ]] || { echo "missing $program: build it first" >&2; exit 1; }
done

work="$(mktemp -d "${1:-${TMPDIR:-/tmp}}/keepvault-bench-profile-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# name and microseconds per operation, one line each
TMPDIR="$work" "$bench" --benchmark_filter='^Profile' --benchmark_format=csv 2>/dev/null |
  awk -F, 'NR > 1 && $1 ~ /^"?Profile/ { gsub(/"/, "", $1); print $1, $3 }' > "$work/native"
"$win32/wine-run" "$timing" "Z:${work//\//\\}" | tr -d '\r' | awk '{ print $1, $2 }' > "$work/wine"

echo "file system of $work: $(stat -f -c %T "$work")"
printf '%-20s %14s %14s %10s\n' operation "native us" "Wine us" native/Wine
join <(sort "$work/native") <(sort "$work/wine") |
  awk '{ printf "%-20s %14.1f %14.1f %10.3f\n", $1, $2, $3, $2 / $3 }'
