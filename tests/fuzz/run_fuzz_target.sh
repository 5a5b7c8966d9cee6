#!/usr/bin/env bash
# Runs one fuzz target for a bounded time, from its committed seeds copied
# into a scratch directory of the build tree (the source tree is never
# written). A finding fails the run; the input stays in the scratch directory
# and the command that reproduces it is printed.
#   run_fuzz_target.sh TARGET SEEDS SCRATCH
# KEEPVAULT_FUZZ_SECONDS: how long (25 by default, as in `make test`).
# KEEPVAULT_FUZZ_SEED: libFuzzer's seed (1 by default, so that a run retraces
# the last one on the same machine; 0 draws one).
set -euo pipefail
target=$1 seeds=$2 scratch=$3
seconds=${KEEPVAULT_FUZZ_SECONDS:-25}
seed=${KEEPVAULT_FUZZ_SEED:-1}

rm -rf "$scratch"
mkdir -p "$scratch/corpus"
cp "$seeds"/* "$scratch/corpus/"

# Texts up to 4096 bytes: twice the longest value a bank file holds. A
# dictionary SEEDS.dict, where there is one, gives the mutations words.
options=(-seed="$seed" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1)
if [ -e "$seeds.dict" ]; then options+=(-dict="$seeds.dict"); fi
status=0
"$target" "${options[@]}" -artifact_prefix="$scratch/" "$scratch/corpus" || status=$?
shopt -s nullglob
for finding in "$scratch"/{crash,leak,timeout,oom}-*; do
  echo "finding: $finding" >&2
  echo "reproduce: $target $finding" >&2
done
exit "$status"
