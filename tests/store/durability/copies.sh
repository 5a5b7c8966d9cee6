#!/usr/bin/env bash
# Copies beside the bank: a live save's copy is never removed or renamed by
# another save, which waits for the lock instead; a killed save's copy is
# removed by the next save; an earlier build's copy is removed only once it
# is a minute old; and a copy is readable by its owner alone until it is
# flushed. The interleavings are made deterministic by holding one save in a
# call with strace.
# Usage: copies.sh WORK PROGRAM PLUGIN [RUNNER]
set -euo pipefail
work=$1 program=$2 plugin=$3 runner=${4:-}
source "$(dirname "$0")/saves.sh"
command -v strace >/dev/null || { echo "skipped: no strace" >&2; exit 77; }
set_up_host
bank="$work/Data/Keepvault5.ini"
other_user=4242
keep_wine_server_up
# The calls that the traced process makes for the save's rename and for the
# flush of its copy (under Wine, Wine's).
if [[ -z $runner ]]; then
  rename_call=renameat flush_call=fdatasync
else
  rename_call=${KEEPVAULT_WINE_RENAME_CALL:-rename} flush_call=${KEEPVAULT_WINE_FLUSH_CALL:-}
fi

# The name of the one copy of this protocol beside the bank, once there is one.
copy_of_bank() {
  local waited=0 copies
  until copies=$(compgen -G "$bank.????????????????.kvsave"); do
    sleep 0.01
    (( ++waited < 3000 )) || { echo "no copy appeared" >&2; return 1; }
  done
  echo "$copies"
}

host --store-child save-loop 5 1 1 || fail "the first save failed"

# A live save held before its rename, and another save of the bank meanwhile.
start_traced_save 2 -e inject="$rename_call:delay_enter=4000000"
copy=$(copy_of_bank)
host --store-child save-loop 5 3 1 & second=$!
sleep 1.5
kill -0 "$second" 2>/dev/null || fail "the second save did not wait for the held one"
[[ -e $copy ]] || fail "the held save's copy is gone before its rename"
finish_traced_save
(( status == 0 )) || fail "the held save failed ($status): its copy was taken"
wait "$second" || fail "the second save failed"
[[ $(whole_save "$bank") == "3 1" ]] || fail "the second save's rename did not come after the held one's"
[[ $(data_files) == Keepvault5.ini ]] || fail "left beside the file: $(data_files)"
echo "a save held before its rename kept its copy; the other save waited, then saved"

# A save killed while it holds its copy: the next save removes the copy.
start_traced_save 2 -e inject="$rename_call:delay_enter=30000000"
copy=$(copy_of_bank)
kill -KILL "$traced" "$tracer"
wait "$traced" "$tracer" 2>/dev/null || true
[[ -e $copy ]] || fail "the killed save left no copy"
host --store-child save-loop 5 4 1 || fail "the save after the killed one failed"
[[ $(data_files) == Keepvault5.ini ]] || fail "the killed save's copy stays: $(data_files)"
echo "a killed save's copy was removed by the next save"

# An earlier build's copies: left while fresh, removed once a minute old.
for copy in "$bank.kvsave" "$bank.77-1.kvtmp"; do printf 'half a sa' >"$copy"; done
host --store-child save-loop 5 5 1 || fail "a save beside fresh copies of an earlier build failed"
[[ $(data_files | wc -l) == 3 ]] || fail "fresh copies of an earlier build were removed: $(data_files)"
touch -d '2 minutes ago' "$bank.kvsave" "$bank.77-1.kvtmp"
host --store-child save-loop 5 6 1 || fail "a save beside old copies of an earlier build failed"
[[ $(data_files) == Keepvault5.ini ]] || fail "old copies of an earlier build stay: $(data_files)"
echo "an earlier build's copies were left while fresh, removed once a minute old"

# A copy is never readable by anyone who may not read the bank: one born
# with the bank's owner and group has its mode; any other is its owner's alone
# until flushed. Then the bank has its owner, group and mode.
# privacy OWNER MODE MODE_WHILE_FLUSHED
privacy() {
  local owner=$1 bank_mode=$2 expected=$3 mode read_by_other=no
  host --store-child save-loop 5 1 1 || fail "the save before a copy's mode was seen failed"
  chown "$owner" "$bank" && chmod "$bank_mode" "$bank"
  start_traced_save 2 -e inject="$flush_call:delay_enter=3000000"
  copy=$(copy_of_bank)
  mode=$(stat -c %a "$copy")
  setpriv --reuid=4243 --regid=4243 --clear-groups cat "$copy" >/dev/null 2>&1 && read_by_other=yes
  finish_traced_save
  (( status == 0 )) || fail "the save held in its flush failed ($status)"
  [[ $mode == "$expected" ]] || fail "a copy of a bank $owner $bank_mode had mode $mode while flushed"
  [[ $bank_mode == *4 || $read_by_other == no ]] || fail "another user read the copy of a bank $owner $bank_mode"
  [[ $(stat -c '%u %a' "$bank") == "$owner $bank_mode" ]] ||
    fail "the bank $owner $bank_mode became $(stat -c '%u:%g %a' "$bank")"
  echo "a bank $owner $bank_mode: its copy had mode $mode while flushed (another user read it: $read_by_other)"
}
if [[ -z $flush_call ]]; then
  echo "skipped: a copy's mode while it is flushed (no flush call known for this runner)"
else
  privacy 0 600 600
  privacy 0 644 644
  privacy $other_user 644 600  # saved by root, given back to the owner once flushed
  privacy $other_user 600 600
fi
rm -rf "$work"
