#!/usr/bin/env bash
# Faults injected into the calls of a save (strace, attached once the host has
# loaded the plug-in), each followed by a power cut on powercut-fs in strict
# mode, which keeps only what was flushed: what a save reports is what
# survives. One row per fault:
#   a kill after the rename, before the directory flush, then a save of the
#     same values: the new bank survives;
#   EIO, ENOSPC, EDQUOT on the directory flush: the save fails, the new bank
#     is in place, and the retry (the same values) flushes it;
#   EIO on the read of the bank, or on the lock call: the save fails and
#     nothing changes; ENOLCK or EOPNOTSUPP (no locks on this file system):
#     the save goes on without the lock;
#   EINTR on every other call of each kind: the save succeeds.
# Usage: faults.sh WORK PROGRAM PLUGIN POWERCUT_DIR [RUNNER]
set -euo pipefail
work=$1 program=$2 plugin=$3 powercut=$4 runner=${5:-}
source "$(dirname "$0")/saves.sh"
command -v strace >/dev/null || { echo "skipped: no strace" >&2; exit 77; }
[[ -e /dev/fuse ]] || { echo "skipped: /dev/fuse is absent" >&2; exit 77; }
set_up_powercut_host
keep_wine_server_up

# The calls of a save, as the traced process makes them: natively the
# library's; under Wine, Wine's for it.
if [[ -z $runner ]]; then
  lock_call=fcntl lock_pattern=F_OFD_SETLK rename_pattern='renameat(' flush_call=fsync
  eintr_calls=(openat newfstatat read write fdatasync fsync fchown fchmod renameat close fcntl getdents64 unlinkat
    getrandom)
else
  lock_call=${KEEPVAULT_WINE_LOCK_CALL:-fcntl64} lock_pattern=${KEEPVAULT_WINE_LOCK_PATTERN:-SETLK}
  rename_pattern=${KEEPVAULT_WINE_RENAME_PATTERN:-rename} flush_call=${KEEPVAULT_WINE_FLUSH_CALL:-fsync}
  read -ra eintr_calls <<<"${KEEPVAULT_WINE_EINTR_CALLS:-}"
fi

# The ordinal of the call that matches PATTERN among the CALLs of the last
# log, counting from the first; with AFTER, the first such call after a line
# that matches AFTER.
call_number() {
  awk -v call="$1(" -v pattern="$2" -v after="${3:-}" '
    index($0, call) { n++ }
    after != "" && !seen && index($0, after) { seen = 1; next }
    (after == "" || seen) && index($0, call) && index($0, pattern) { print n; exit }' "$work/strace.log"
}

# The bank in place now and after a cut: "new" for save 1 of writer 2, "old"
# for writer 1's.
bank_state() {
  local saved
  saved=$(whole_save "$bank") || { echo "not whole"; return; }
  case $saved in "2 1") echo new ;; "1 1") echo old ;; *) echo "save $saved" ;; esac
}

"$powercut/powercut-fs" --mode strict --control "$socket" "$data"
start_state() {
  rm -f "$data"/*
  host --store-child save-loop 5 1 1 || fail "the first save failed"
  # Another user's bank: the save gives its copy the owner and mode, every call a save can make.
  chown 4242 "$bank"
  printf 'half a sa' >"$bank.0123456789abcdef.kvsave"  # a dead save's copy, which the save removes
  ctl sync
}

# Where the faults go: found in a save without faults from the same state.
start_state
traced_save 2
(( status == 0 )) || fail "the save without faults failed ($status)"
if [[ -z $runner ]]; then
  lock_number=$(call_number "$lock_call" "$lock_pattern")
  flush_number=$(call_number "$flush_call" "" "$rename_pattern")
  [[ -n $lock_number && -n $flush_number ]] || fail "no lock call or no directory flush after the rename seen"
else
  # Under Wine the lock and the rename are the wineserver's calls, which a
  # trace of the host does not see; the directory's flush is the save's last.
  lock_number=""
  flush_number=$(grep -c "$flush_call(" "$work/strace.log" || true)
  (( flush_number >= 2 )) || fail "no flush of the copy and of the directory seen"
fi

# row WHAT INJECTION STATUS LIVE RETRY AFTER_CUT [STRACE_OPTION...]
row() {
  local what=$1 injection=$2 expected_status=$3 expected_live=$4 retry=$5 expected_cut=$6 live
  start_state
  traced_save 2 "${@:7}" -e inject="$injection"
  live=$(bank_state)
  local retried=skipped
  if [[ $retry == retry ]]; then
    retried=0
    host --store-child save-loop 5 2 1 || retried=$?
  fi
  ctl cut
  local cut
  cut=$(bank_state)
  local outcome="save $status, bank $live, retry $retried, after the cut $cut"
  grep -qE "INJECTED|killed by SIGKILL" "$work/strace.log" || outcome="nothing injected"
  local wanted="save $expected_status, bank $expected_live, retry $([[ $retry == retry ]] && echo 0 || echo skipped), after the cut $expected_cut"
  check_row "$what" "$outcome" "$wanted"
}

row "killed after the rename, before the directory flush, then the same save" \
  "$flush_call:signal=KILL:when=$flush_number" 137 new retry new
for error in EIO ENOSPC EDQUOT; do
  row "$error on the directory flush" "$flush_call:error=$error:when=$flush_number" 2 new retry new
done
# Only the calls on the bank's file are traced there (under Wine too, where
# the host reads the file that the wineserver opened for it), and the host's
# wait for the go, which shows that the trace is attached.
row "EIO on the read of the bank" read:error=EIO:when=1 2 old no old -P "$bank" -P "$work/go"
if [[ -n $lock_number ]]; then
  row "EIO on the lock call" "$lock_call:error=EIO:when=$lock_number" 2 old no old
  for error in ENOLCK EOPNOTSUPP; do
    row "$error on the lock call: no locks here" "$lock_call:error=$error:when=$lock_number" 0 new no new
  done
else
  echo "no lock call rows: the wineserver locks for the host"
fi
for call in "${eintr_calls[@]}"; do
  row "EINTR on every other $call" "$call:error=EINTR:when=1+2" 0 new no new
done
[[ ${#eintr_calls[@]} -gt 0 ]] || echo "no EINTR rows for this runner"

fusermount3 -u "$data"
all_rows_passed
rm -rf "$work"
