#!/usr/bin/env bash
# Cuts the power at every step of a save, on powercut-fs mounted over the
# host's Data directory, and checks what is left: the old bank or the new
# one, whole, never an empty or mixed file; and after the save has returned,
# the new one. In both of the file system's modes (metadata committed early,
# as a journalling file system does; or nothing that was not flushed), for a
# first save and for one over an older bank.
# Usage: power_cut.sh WORK PROGRAM PLUGIN POWERCUT_DIR [RUNNER]
#   POWERCUT_DIR holds powercut-fs and powercut-ctl
set -euo pipefail
work=$1 program=$2 plugin=$3 powercut=$4 runner=${5:-}
source "$(dirname "$0")/saves.sh"
set_up_powercut_host
keep_wine_server_up

for mode in metadata-eager strict; do
  "$powercut/powercut-fs" --mode "$mode" --control "$socket" "$data"
  for start in "no bank" "an older bank"; do
    declare -A left=()
    for step in $(seq 0 100); do
      rm -f "$data"/*
      [[ $start == "no bank" ]] || host --store-child save-loop 5 1 1
      ctl sync
      ctl arm "$step"
      host --store-child save-loop 5 2 1 || fail "$mode, $start: the save failed"
      eval "$(ctl status)"
      [[ $reached == yes ]] || break
      ctl apply
      if [[ -e $bank ]]; then
        saved=$(whole_save "$bank") || fail "$mode, $start, cut after step $step: $(od -c "$bank" | head -3)"
      else
        saved=none
      fi
      case "$start/$saved" in
        */"2 1") outcome=new ;;
        "an older bank/1 1") outcome=old ;;
        "no bank/none") outcome=none ;;
        *) fail "$mode, $start, cut after step $step: the file holds $saved" ;;
      esac
      left[$outcome]=$((${left[$outcome]:-0} + 1))
    done
    [[ $outcome == new ]] || fail "$mode, $start: the save returned, but a cut after its last step left $outcome"
    echo "$mode, $start: a save of $((step - 1)) steps; cuts before and after each left old ${left[old]:-0}, none ${left[none]:-0}, new ${left[new]:-0}"
  done
  fusermount3 -u "$data"
done
rm -rf "$work"
