#!/usr/bin/env bash
# Counts the instructions of one step without an edge (Calculate with no
# falling strobe) under callgrind, in each of the four steady states of the
# strobes: the instructions collected inside Calculate for 2N steps minus
# those for N steps, divided by N. Reports each and the worst. Builds nothing:
# run it on a Release tree built with -DKEEPVAULT_BENCHMARKS=ON.
# Usage: count-step-instructions.sh [build dir] [N]
set -euo pipefail
build=${1:-build/release}
steps=${2:-10000}
target=13
driver="$build/bench/step_instruction_driver"
[[ -x $driver ]] || { echo "no $driver: build the target step_instruction_driver first" >&2; exit 1; }

collected() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect=Calculate \
    "$driver" "$1" "$2" 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

worst=0
for state in low-low high-low low-high high-high; do
  once=$(collected "$steps" "$state")
  twice=$(collected $((2 * steps)) "$state")
  per_step=$(( (twice - once) / steps ))
  echo "/WR and /RD ${state/-/ and }: $per_step instructions a step ($once for $steps steps, $twice for $((2 * steps)))"
  (( per_step > worst )) && worst=$per_step
done
echo "worst steady state: $worst instructions a step (target: at most $target)"
(( worst <= target ))
