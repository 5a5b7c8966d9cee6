# What the durability tests share: a host of its own in a work directory, and
# the exact bytes of a save. Sourced; the caller sets:
#   work    the work directory (made afresh)
#   program the store test program, plugin the plug-in beside it
#   runner  empty natively, the tree's wine-run under Wine
# Save n of writer w puts (w * 1000000 + n) * 100 + i into key i (the store
# test program's "--store-child" modes).

set_up_host() {
  rm -rf "$work"
  mkdir -p "$work/Data"
  cp "$program" "$plugin" "$work/"
  host="$work/$(basename "$program")"
}

# A host of its own whose Data directory is for powercut-fs (of the
# directory $powercut), unmounted when the script ends: sets $data, $bank
# (bank 5's file) and $socket, the control's, for ctl.
set_up_powercut_host() {
  set_up_host
  data="$work/Data" bank="$work/Data/Keepvault5.ini" socket="$work/control"
  on_exit 'fusermount3 -u "$data" 2>/dev/null || fusermount3 -uz "$data" 2>/dev/null || true'
}
ctl() { "$powercut/powercut-ctl" "$socket" "$@"; }

# Runs the host with its arguments. (In the background, "$runner $host ... &"
# itself, so that $! is the host's process: wine-run execs wine.)
host() { $runner "$host" "$@"; }

# Runs COMMAND when the script ends, after those given before (one trap
# would replace another).
exit_commands=()
on_exit() {
  exit_commands+=("$1")
  trap 'for command in "${exit_commands[@]}"; do eval "$command"; done' EXIT
}

# Under Wine, a process that stays until the script ends keeps the prefix's
# server up: with no process left between two steps it shuts down, and a
# process started then can meet it doing so ("recvmsg: Connection reset").
keep_wine_server_up() {
  [[ -n $runner ]] || return 0
  touch "$work/hold"
  $runner "$host" --store-child hold "$work/hold" &
  on_exit 'rm -f "$work/hold"'
}

# The bytes of save COUNT of writer WRITER.
save_bytes() {
  local base=$(( ($1 * 1000000 + $2) * 100 )) i
  printf '[Permanent]\r\n'
  for i in $(seq 0 15); do printf 'Memory%d=%d\r\n' "$i" $((base + i)); done
}

# Prints "WRITER COUNT" when FILE is exactly one whole save; fails otherwise.
whole_save() {
  local line base
  line=$(sed -n 2p "$1" 2>/dev/null | tr -d '\r')
  base=${line#Memory0=}
  [[ $base =~ ^[0-9]+$ ]] && (( base % 100 == 0 )) || return 1
  local writer=$((base / 100 / 1000000)) count=$((base / 100 % 1000000))
  cmp -s "$1" <(save_bytes "$writer" "$count") || return 1
  echo "$writer $count"
}

# Waits for a file to appear, up to 60 s.
wait_for() {
  local waited=0
  until [[ -e $1 ]]; do
    sleep 0.01
    (( ++waited < 6000 )) || { echo "timed out waiting for $1" >&2; return 1; }
  done
}

# Starts save 1 of WRITER of bank 5 with strace attached once the host has
# loaded the plug-in, given strace's options; the log in $work/strace.log.
# Sets $traced (the host) and $tracer.
start_traced_save() {
  local writer=$1
  shift
  rm -f "$work/ready" "$work/go" "$work/strace.log"
  # (LeakSanitizer cannot work under a tracer.)
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    $runner "$host" --store-child wait-for "$work/ready" "$work/go" save-loop 5 "$writer" 1 2>>"$work/host.err" &
  traced=$!
  wait_for "$work/ready"
  strace -f -qq -o "$work/strace.log" -p "$traced" "$@" &
  tracer=$!
  until [[ -s $work/strace.log ]]; do sleep 0.01; done  # attached: the host's wait shows
  touch "$work/go"
}

# Waits for the traced save to end; sets $status to the host's exit.
finish_traced_save() {
  status=0
  wait "$traced" || status=$?
  wait "$tracer" || true
}

# The save of start_traced_save, waited for.
traced_save() {
  start_traced_save "$@"
  finish_traced_save
}

# The files of the Data directory but the lock file, which holds no data.
data_files() { ls "$work/Data" | grep -vx Keepvault.lock; }

fail() { echo "FAILED: $*" >&2; exit 1; }

# A row of a table: WHAT came out as OUTCOME, which must be WANTED. Every row
# runs; all_rows_passed fails the script if any did not.
failed_rows=0
check_row() {
  if [[ $2 == "$3" ]]; then
    echo "ok: $1: $2"
  else
    echo "FAILED: $1: $2; expected $3" >&2
    failed_rows=$((failed_rows + 1))
  fi
}
all_rows_passed() { (( failed_rows == 0 )) || fail "$failed_rows of the rows above"; }
