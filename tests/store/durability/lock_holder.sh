#!/usr/bin/env bash
# A program that holds a bank's save lock and never lets go, as another
# process of the same user and as another user: the host's save fails after
# the bound with the message, the file is byte for byte as it was, and the
# host goes on; once the holder has gone, a save succeeds.
# Usage: lock_holder.sh WORK PROGRAM PLUGIN [RUNNER]
set -euo pipefail
work=$1 program=$2 plugin=$3 runner=${4:-}
source "$(dirname "$0")/saves.sh"
set_up_host
data="$work/Data" bank="$work/Data/Keepvault5.ini"
holder_script="$(dirname "$0")/hold_lock.pl"
other_user=4242
bound=5 slack=${KEEPVAULT_LOCK_SLACK:-3}  # the wait's bound; a host's start and end beside it
keep_wine_server_up

chmod 0777 "$data"
mkdir -m 0777 "$work/signals"  # where the holder, of either user, tells that it holds
host --store-child save-loop 5 1 1 || fail "the first save failed"  # makes the lock file, read-write for all
cp "$bank" "$work/before"
holder=
trap 'rm -f "$work/hold"; [[ -n $holder ]] && kill "$holder" 2>/dev/null; true' EXIT

for who in "another process" "another user"; do
  rm -f "$work/signals/held"
  if [[ $who == "another user" ]]; then
    setpriv --reuid=$other_user --regid=$other_user --clear-groups perl "$holder_script" "$data" Keepvault5.ini "$work/signals/held" &
  else
    perl "$holder_script" "$data" Keepvault5.ini "$work/signals/held" &
  fi
  holder=$!
  wait_for "$work/signals/held"
  start=$(date +%s%N)
  status=0
  host --store-child save-loop 5 2 1 2>"$work/save.err" || status=$?
  elapsed_ms=$((($(date +%s%N) - start) / 1000000))
  (( status == 2 )) || fail "$who: the save gave $status, not the write failure: $(cat "$work/save.err")"
  (( elapsed_ms >= bound * 1000 && elapsed_ms < (bound + slack) * 1000 )) ||
    fail "$who: the save failed after $elapsed_ms ms, not after the bound of $bound s"
  cmp -s "$bank" "$work/before" || fail "$who: the file changed"
  [[ $(data_files) == Keepvault5.ini ]] || fail "$who: left beside the file: $(data_files)"
  kill "$holder"
  wait "$holder" 2>/dev/null || true
  holder=
  host --store-child save-loop 5 2 1 || fail "$who: the save after the holder had gone failed"
  [[ $(whole_save "$bank") == "2 1" ]] || fail "$who: the save after the holder had gone is not in the file"
  cp "$work/before" "$bank"
  echo "$who held the lock: the save failed after $elapsed_ms ms ($(head -1 "$work/save.err")), the file" \
    "unchanged; then a save succeeded"
done
# A user who may write the directory but not the lock file may not lock the
# bank, and so may not save it. (Natively: another user under Wine needs a
# prefix of that user's own.)
if [[ -z $runner ]]; then
  chmod 0644 "$data/Keepvault.lock" && chmod 0666 "$bank"
  status=0
  setpriv --reuid=$other_user --regid=$other_user --clear-groups "$host" --store-child save-loop 5 3 1 \
    2>/dev/null || status=$?
  (( status == 2 )) || fail "a user who may not write the lock file: the save gave $status, not the write failure"
  cmp -s "$bank" "$work/before" || fail "a user who may not write the lock file changed the bank"
  echo "a user who may not write the lock file: the save failed, the file unchanged"
fi
rm -rf "$work"
