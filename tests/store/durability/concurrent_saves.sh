#!/usr/bin/env bash
# Several hosts save one bank at once while others load it: two and four
# writer processes, and four writer threads in one process. Every load must
# see one whole save, no key missing; at the end the file must be one
# writer's last save, whole.
# Usage: concurrent_saves.sh WORK PROGRAM PLUGIN [RUNNER]   (KEEPVAULT_CONCURRENT_SAVES, default 100)
set -euo pipefail
work=$1 program=$2 plugin=$3 runner=${4:-}
count=${KEEPVAULT_CONCURRENT_SAVES:-100}
source "$(dirname "$0")/saves.sh"
set_up_host
bank="$work/Data/Keepvault7.ini"
keep_wine_server_up

# The file must be the last save of one of the writers 1..$1.
expect_a_last_save() {
  local saved
  saved=$(whole_save "$bank") || fail "$2: the file is not one whole save"
  [[ ${saved#* } == "$count" ]] && (( ${saved% *} >= 1 && ${saved% *} <= $1 )) ||
    fail "$2: the file holds save $saved, not a writer's last"
  echo "$2: the file is writer ${saved% *}'s last save"
}

for writers in 2 4; do
  rm -f "$bank"
  pids=()
  for w in $(seq 1 "$writers"); do $runner "$host" --store-child save-loop 7 "$w" "$count" & pids+=($!); done
  for l in 1 2; do $runner "$host" --store-child load-loop 7 $((count * 2)) & pids+=($!); done
  for pid in "${pids[@]}"; do wait "$pid" || fail "$writers writers: a host failed (exit $?)"; done
  expect_a_last_save "$writers" "$writers writer processes, 2 loaders"
done

rm -f "$bank"
host --store-child threads 7 4 "$count" || fail "4 writer threads: a load saw no whole save, or a step failed"
expect_a_last_save 4 "4 writer threads in one process"
[[ $(data_files) == Keepvault7.ini ]] || fail "left beside the file: $(data_files)"
rm -rf "$work"
