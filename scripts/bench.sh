#!/usr/bin/env bash
# All the figures, on the trees that `make bench` has built (build/release and
# build/win32): figures, not pass/fail.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
release="$root/build/release"
win32="$root/build/win32"

echo "== Benchmarks (native, Release)"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
"$release/bench/keepvault_bench" | tee "$results"

echo
echo "== The value text against its references, from the run above"
awk -f "$root/scripts/value-text-ratios.awk" "$results"

echo
echo "== Instructions of one edge-free step (callgrind)"
bash "$root/scripts/count-step-instructions.sh" "$release"


echo
echo "== kvhost's timing diagram of a long run in headless Chromium, beside the browser's start"
bash "$root/scripts/svg-render-time.sh" "$release/tools/kvhost" "$release/keepvault/libkeepvault.so"

echo
echo "== A bank file: save and load beside the disk's floor and kernel32's profile calls"
KEEPVAULT_RELEASE_DIR="$release" KEEPVAULT_WIN32_DIR="$win32" bash "$root/scripts/bench-store.sh"
