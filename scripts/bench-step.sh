#!/usr/bin/env bash
# The step's benchmarks (bench/calculate_bench.cpp) with this tree's library
# and a reference library side by side: the same benchmark program, the
# library swapped in by LD_LIBRARY_PATH, in five repetitions, each row
# measured with one library right after the other (the order alternating).
# Prints each row's median time with either library and the median of the
# ratios taken within each repetition.
# Usage: bench-step.sh REFERENCE_LIBRARY_DIR [BUILD_DIR] [--cpus LIST]
set -euo pipefail
reference=${1:?usage: bench-step.sh REFERENCE_LIBRARY_DIR [BUILD_DIR] [--cpus LIST]}
shift
build=build/release
if [[ $# -gt 0 && $1 != --cpus ]]; then build=$1; shift; fi
pin=()
if [[ $# -gt 1 && $1 == --cpus ]]; then pin=(taskset -c "$2"); fi
bench="$build/bench/keepvault_bench"
[[ -x $bench ]] || { echo "no $bench: build the target keepvault_bench first" >&2; exit 1; }
[[ -e $reference/libkeepvault.so.0 ]] || { echo "no libkeepvault.so.0 in $reference" >&2; exit 1; }
own="$(cd "$build/keepvault" && pwd)"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
run() {  # library dir, tag, repetition, benchmark
  LD_LIBRARY_PATH="$1" "${pin[@]}" "$bench" --benchmark_filter="^$4\$" --benchmark_min_time=0.2 \
    --benchmark_format=csv 2>/dev/null | awk -F'"' -v tag="$2" -v rep="$3" \
    'NR > 1 { split($3, column, ","); print tag "\t" rep "\t" $2 "\t" column[3] "\t" $4 }' >>"$results"
}
mapfile -t benchmarks < <("$bench" --benchmark_list_tests --benchmark_filter=Calculate)
for rep in 1 2 3 4 5; do
  for name in "${benchmarks[@]}"; do
    if (( rep % 2 )); then run "$reference" old "$rep" "$name"; run "$own" new "$rep" "$name"
    else run "$own" new "$rep" "$name"; run "$reference" old "$rep" "$name"; fi
  done
done
# Columns: tag, repetition, name, real time (ns), label.
awk -F'\t' '
  function median(list, n,   i, j, t) {
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && list[j - 1] > list[j]; --j) { t = list[j]; list[j] = list[j - 1]; list[j - 1] = t }
    return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
  }
  { time[$1, $2, $3] = $4; label[$3] = $5; if (!($3 in seen)) { seen[$3] = 1; order[++rows] = $3 } reps[$2] = 1 }
  END {
    printf "%-44s %-36s %9s %9s %9s\n", "benchmark", "", "old (ns)", "new (ns)", "new/old"
    for (r = 1; r <= rows; ++r) {
      name = order[r]; n = 0
      for (rep in reps) { ++n; o[n] = time["old", rep, name]; w[n] = time["new", rep, name]; q[n] = w[n] / o[n] }
      printf "%-44s %-36s %9.2f %9.2f %9.2f\n", name, label[name], median(o, n), median(w, n), median(q, n)
    }
  }' "$results"
