#!/usr/bin/env bash
# Kills a host with SIGKILL at random moments of a loop of saves, ROUNDS
# times, and checks after every kill that the bank file holds one whole save,
# never an empty or mixed file; at the end, that the next save removes what
# a kill left beside the file.
# Usage: kill_saves.sh WORK PROGRAM PLUGIN [RUNNER]   (KEEPVAULT_KILL_ROUNDS, default 200)
set -euo pipefail
work=$1 program=$2 plugin=$3 runner=${4:-}
rounds=${KEEPVAULT_KILL_ROUNDS:-200}
source "$(dirname "$0")/saves.sh"
set_up_host
bank="$work/Data/Keepvault5.ini"
RANDOM=20261222
keep_wine_server_up
in_mid_save=0
for round in $(seq 1 "$rounds"); do
  rm -f "$work/ready"
  $runner "$host" --store-child save-loop 5 "$round" 0 "$work/ready" &
  pid=$!
  wait_for "$work/ready"
  sleep "$(printf '0.%03d' $((RANDOM % 30)))"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  saved=$(whole_save "$bank") || fail "round $round: not one whole save: $(od -c "$bank" | head -5)"
  [[ ${saved% *} == "$round" ]] || fail "round $round: the file holds $saved, not a save of this round"
  compgen -G "$bank.*.kvsave" >/dev/null && in_mid_save=$((in_mid_save + 1))
  [[ -n ${KEEPVAULT_KILL_VERBOSE:-} ]] && echo "round $round: $saved" >&2
done
host --store-child save-loop 5 999 1 || fail "the save after the kills failed"
[[ $(data_files) == Keepvault5.ini ]] || fail "left beside the file: $(data_files)"
echo "$rounds kills, $in_mid_save in the middle of a save (a copy left beside the file, removed by the next save)"
rm -rf "$work"
