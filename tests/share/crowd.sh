#!/usr/bin/env bash
# Crowds on one bank: eight processes of the kinds a mix names save and load
# bank 7 for SECONDS, each save putting one tag into all sixteen keys, while
# a reader copies the file in a loop. The file also holds sections of the
# user's own, written once at the start, which every save must keep.
# Checks, for every mix: no save fails, every load is one whole save (never
# 0.0 everywhere), no copy of the file is empty or without one whole save,
# and the user's sections are in every copy. Prints one table row per mix.
#
# Usage: crowd.sh WORK SECONDS MIX...
#   MIX is NAME:KIND... with one KIND per process:
#     n  a native host      k  native kvbank set
#     w  a Win32 host       K  kvbank.exe set      (Wine prefix A)
#     v  a Win32 host       V  kvbank.exe set      (Wine prefix B, its own wineserver)
#   KIND@1 and KIND@2 put the process on one of two mounts of one directory
#   by share-fs, two machines on one share; MIX NAME!:... mounts them with
#   --no-locks, a share without byte-range locks, where only the saves'
#   wholeness is checked and the rest reported.
# The programs, from the environment:
#   CROWD_NATIVE_HOST    the native store test program, its plug-in beside it
#   CROWD_NATIVE_KVBANK  kvbank
#   CROWD_WIN32_HOST     store_test.exe, Keepvault.dll beside it    (w, v)
#   CROWD_WIN32_KVBANK   kvbank.exe                                 (K, V)
#   CROWD_RUNNER         the Win32 tree's wine-run                  (w, v, K, V)
#   CROWD_PREFIX_B       prefix B, made by wineboot                 (v, V)
#   CROWD_SHARE_FS       share-fs                                   (@1, @2)
set -euo pipefail
work=$1 seconds=$2
shift 2
source "$(dirname "$0")/../store/durability/saves.sh"

mounts=()
holds=()
clean_up() {
  local m f
  for f in "${holds[@]}"; do rm -f "$f"; done
  for m in "${mounts[@]}"; do fusermount3 -u "$m" 2>/dev/null || fusermount3 -uz "$m" 2>/dev/null || true; done
}
trap clean_up EXIT

need() { [[ -n ${!1:-} && -e ${!1} ]] || fail "$1 is not set to an existing file (${!1:-unset})"; }

# A host directory: the programs its KINDs need and a Data directory
# (a mount of $backing when one is given).
make_host_dir() {
  local dir=$1 kinds=$2 backing=${3:-} options=${4:-}
  mkdir -p "$dir/Data"
  # The native host always: it runs the reader of the file's copies.
  need CROWD_NATIVE_HOST
  cp "$CROWD_NATIVE_HOST" "$(dirname "$CROWD_NATIVE_HOST")/libkeepvault.so" "$dir/"
  # kvbank always: it edits single keys after a crowd on two machines.
  need CROWD_NATIVE_KVBANK
  cp "$CROWD_NATIVE_KVBANK" "$dir/"
  if [[ $kinds == *[wvKV]* ]]; then
    need CROWD_WIN32_HOST
    need CROWD_WIN32_KVBANK
    need CROWD_RUNNER
    cp "$CROWD_WIN32_HOST" "$(dirname "$CROWD_WIN32_HOST")/Keepvault.dll" "$CROWD_WIN32_KVBANK" "$dir/"
  fi
  if [[ -n $backing ]]; then
    need CROWD_SHARE_FS
    "$CROWD_SHARE_FS" $options "$backing" "$dir/Data"
    mounts+=("$dir/Data")
  fi
}

# Runs a Win32 program in prefix A or B.
wine_in() {
  local prefix=$1
  shift
  if [[ $prefix == B ]]; then
    need CROWD_PREFIX_B
    KEEPVAULT_WINEPREFIX=$CROWD_PREFIX_B "$CROWD_RUNNER" "$@"
  else
    "$CROWD_RUNNER" "$@"
  fi
}

# kvbank set in a loop until the deadline, each set one whole tag; prints
# what a crowd host prints (kvbank does no loads).
kvbank_loop() {
  local writer=$1 end=$2 n=0 ok=0 failed=0 base i
  shift 2
  local keys=()
  while ((SECONDS < end)); do
    n=$((n + 1)) base=$(((writer * 1000000 + n) * 100)) keys=()
    for i in $(seq 0 15); do keys+=("$i=$((base + i))"); done
    if "$@" set 7 "${keys[@]}" >/dev/null 2>"$out_dir/kvbank.$writer.err"; then
      ok=$((ok + 1))
    else
      failed=$((failed + 1))
      cat "$out_dir/kvbank.$writer.err" >&2
    fi
  done
  echo "saves $ok $failed loads 0 0"
}

# After a crowd on two machines: kvbank on each raises one key of bank 8
# (Memory0 on one, Memory1 on the other) while a reader watches for a key
# that goes back, an edit lost to the other machine's save. Prints
# "SETS LOST COPIES".
edits_on_two_machines() {
  local end=$((SECONDS + $1)) m
  printf '[Permanent]\r\n' >"$mix_dir/machine1/Data/Keepvault8.ini"
  "$mix_dir/machine1/$(basename "$CROWD_NATIVE_HOST")" --store-child edits "$mix_dir/machine1/Data/Keepvault8.ini" \
    "$1" >"$out_dir/edits" &
  for m in 1 2; do
    (
      n=0
      while ((SECONDS < end)); do
        n=$((n + 1))
        "$mix_dir/machine$m/kvbank" set 8 "$((m - 1))=$n" >/dev/null || true
      done
      echo "$n" >"$out_dir/sets.$m"
    ) &
  done
  wait
  read -r _ copies lost <"$out_dir/edits"
  echo "$(($(cat "$out_dir/sets.1") + $(cat "$out_dir/sets.2"))) $lost $copies"
}

# The user's sections around the sixteen keys, and a first tag (writer 99).
initial_bank() {
  printf '[User Before]\r\nOwner=crowd\r\nNote=written once, kept by every save\r\n'
  save_bytes 99 1
  printf '[User After]\r\nColour=blue\r\nRack=7\r\n'
}

failures=0
printf '%-34s | %-15s | %-15s | %-11s | %-11s | %s\n' "hosts on one bank" "saves ok/failed" "empty snapshots" "unparsable" "torn/all-0.0" "user sections"
for mix in "$@"; do
  name=${mix%%:*} kinds=(${mix#*:})
  locks=yes
  if [[ $name == *! ]]; then locks=no name=${name%!}; fi
  mix_dir="$work/${name//[^A-Za-z0-9]/_}"
  out_dir="$mix_dir/out"
  rm -rf "$mix_dir"
  mkdir -p "$out_dir"
  all="${kinds[*]}"
  if [[ $all == *@* ]]; then
    mkdir -p "$mix_dir/share"
    for m in 1 2; do
      make_host_dir "$mix_dir/machine$m" "$all" "$mix_dir/share" "$([[ $locks == no ]] && echo --no-locks)"
    done
  else
    make_host_dir "$mix_dir/machine1" "$all"
  fi
  bank="$mix_dir/machine1/Data/Keepvault7.ini"
  initial_bank >"$bank"
  # Under Wine, a process per prefix that stays for the whole mix keeps its
  # server up, so that no host meets one shutting down.
  for p in A B; do
    [[ $all == *[wK]* && $p == A || $all == *[vV]* && $p == B ]] || continue
    touch "$mix_dir/hold.$p"
    holds+=("$mix_dir/hold.$p")
    wine_in $p "$mix_dir/machine1/store_test.exe" --store-child hold "$mix_dir/hold.$p" &
  done
  # Each Wine process starts in a second or so; the crowd's time starts when
  # they all run.
  pids=()
  "$mix_dir/machine1/$(basename "$CROWD_NATIVE_HOST")" --store-child snapshots "$bank" $((seconds + 2)) \
    >"$out_dir/snapshots" &
  snapshot_pid=$!
  writer=0
  end=$((SECONDS + seconds + 1))
  for kind in "${kinds[@]}"; do
    writer=$((writer + 1))
    dir="$mix_dir/machine1"
    [[ $kind == *@2 ]] && dir="$mix_dir/machine2"
    case ${kind%@*} in
      n) "$dir/$(basename "$CROWD_NATIVE_HOST")" --store-child crowd 7 "$writer" "$seconds" ;;
      w) wine_in A "$dir/store_test.exe" --store-child crowd 7 "$writer" "$seconds" ;;
      v) wine_in B "$dir/store_test.exe" --store-child crowd 7 "$writer" "$seconds" ;;
      k) kvbank_loop "$writer" "$end" "$dir/kvbank" ;;
      K) kvbank_loop "$writer" "$end" wine_in A "$dir/kvbank.exe" ;;
      V) kvbank_loop "$writer" "$end" wine_in B "$dir/kvbank.exe" ;;
      *) fail "unknown kind $kind in $mix" ;;
    esac >"$out_dir/host.$writer" &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
  wait "$snapshot_pid" || status=$?
  for f in "$mix_dir"/hold.*; do rm -f "$f"; done
  wait

  read -r _ ok failed _ torn zero < <(awk '{o+=$2; f+=$3; t+=$5; z+=$6} END {print "saves", o, f, "loads", t, z}' "$out_dir"/host.*)
  read -r _ snaps empty unparsable user_lost <"$out_dir/snapshots"
  user="kept"
  ((user_lost == 0)) || user="lost in $user_lost of $snaps"
  printf '%-34s | %-15s | %-15s | %-11s | %-11s | %s\n' "$name$([[ $locks == no ]] && echo ' (no locks)')" \
    "$ok / $failed" "$empty of $snaps" "$unparsable" "$torn / $zero" "$user"
  problems=()
  ((status == 0)) || problems+=("a process failed (exit $status)")
  ((ok > 0)) || problems+=("no save succeeded")
  ((empty == 0 && unparsable == 0)) || problems+=("copies of the file were empty or held no whole save")
  ((torn == 0 && zero == 0)) || problems+=("loads saw no whole save")
  if [[ $locks == yes ]]; then
    ((failed == 0)) || problems+=("saves failed")
    ((user_lost == 0)) || problems+=("the user's sections were lost")
  fi
  if [[ $all == *@* ]]; then
    read -r sets lost copies < <(edits_on_two_machines $(((seconds + 1) / 2)))
    echo "  one key edited by kvbank on each machine: $sets edits, $lost seen undone by the other machine's save (in $copies copies)"
    [[ $locks == no ]] || ((lost == 0)) || problems+=("edits were lost")
  fi
  if ((${#problems[@]} > 0)); then
    failures=$((failures + 1))
    echo "  FAILED: $(IFS=';'; echo "${problems[*]}")" >&2
  fi
  for m in "${mounts[@]}"; do fusermount3 -u "$m" 2>/dev/null || fusermount3 -uz "$m"; done
  mounts=()
  ((failures > 0)) || rm -rf "$mix_dir"
done
((failures == 0)) || fail "$failures of $# mixes"
