#!/usr/bin/env bash
# Counts the instructions of one edge-free step (Calculate with no falling
# strobe) under callgrind: the instructions collected inside Calculate for
# 2N steps minus those for N steps, divided by N. Builds nothing: run it on a
# Release tree built with -DKEEPVAULT_BENCHMARKS=ON.
# Usage: count-step-instructions.sh [build dir] [N]
set -euo pipefail
build=${1:-build/release}
steps=${2:-10000}
driver="$build/bench/step_instruction_driver"
[[ -x $driver ]] || { echo "no $driver: build the target step_instruction_driver first" >&2; exit 1; }

collected() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect=Calculate \
    "$driver" "$1" 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

once=$(collected "$steps")
twice=$(collected $((2 * steps)))
per_step=$(( (twice - once) / steps ))
echo "instructions in Calculate: $once for $steps steps, $twice for $((2 * steps)) steps"
echo "one edge-free step: $per_step instructions (target: at most 60)"
