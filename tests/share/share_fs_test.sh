#!/usr/bin/env bash
# share-fs as the crowd tests rely on it: two mounts of one directory are two
# machines on one share. A file replaced on one is what an open on the other
# finds; flock stays local to each mount; byte-range locks (OFD and POSIX)
# exclude each other across the mounts and go when their holder is killed;
# with --no-locks every byte-range lock is refused with ENOLCK.
# Usage: share_fs_test.sh SHARE_FS
set -euo pipefail
share_fs=$1
[[ -e /dev/fuse ]] || { echo "no /dev/fuse here"; exit 77; }
work=$(mktemp -d)
mounts=()
holder=
clean_up() {
  [[ -z $holder ]] || kill -KILL "$holder" 2>/dev/null || true
  for m in "${mounts[@]}"; do fusermount3 -u "$m" 2>/dev/null || fusermount3 -uz "$m" 2>/dev/null || true; done
  rm -rf "$work"
}
trap clean_up EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

mkdir "$work/share" "$work/one" "$work/two" "$work/unlocked"
"$share_fs" "$work/share" "$work/one" && mounts+=("$work/one")
"$share_fs" "$work/share" "$work/two" && mounts+=("$work/two")
"$share_fs" --no-locks "$work/share" "$work/unlocked" && mounts+=("$work/unlocked")

# Takes an exclusive lock of byte 7 of FILE, KIND ofd or posix; with READY,
# creates READY and holds the lock until killed (run it in the background:
# it becomes the perl process). Prints the errno name when refused.
lock() {
  local run=
  (($# == 3)) && run=exec
  $run perl -e '
    use strict; use Fcntl; use POSIX qw(EAGAIN ENOLCK);
    my ($file, $kind, $ready) = @ARGV;
    sysopen(my $fd, $file, O_RDWR) or die "$file: $!\n";
    my $command = $kind eq "ofd" ? 37 : F_SETLK;  # F_OFD_SETLK on Linux
    my $byte = pack("s s x4 q q l x4", F_WRLCK, 0, 7, 1, 0);  # struct flock
    if (!fcntl($fd, $command, $byte)) {
      print $! == EAGAIN ? "EAGAIN\n" : $! == ENOLCK ? "ENOLCK\n" : "$!\n";
      exit 1;
    }
    exit 0 unless defined $ready;
    open(my $signal, ">", $ready) or die; close($signal);
    sleep 1 while 1;' "$@"
}

printf 'old' >"$work/one/file"
[[ $(cat "$work/two/file") == old ]] || fail "the other mount does not see the file"
printf 'new' >"$work/two/new" && mv "$work/two/new" "$work/two/file"
[[ $(cat "$work/one/file") == new ]] || fail "an open on one mount finds the file the other replaced"

flock -n "$work/one/file" sleep 3 &
sleep 0.5
flock -n "$work/two/file" true || fail "flock reaches the other mount"
! flock -n "$work/one/file" true || fail "flock does not exclude on one mount"
wait

for kind in ofd posix; do
  rm -f "$work/ready"
  lock "$work/one/file" "$kind" "$work/ready" &
  holder=$!
  for _ in $(seq 100); do [[ -e $work/ready ]] && break; sleep 0.05; done
  [[ -e $work/ready ]] || fail "$kind: the holder took no lock"
  [[ $(lock "$work/two/file" ofd) == EAGAIN ]] || fail "$kind lock on one mount: an OFD lock on the other is not refused"
  [[ $(lock "$work/two/file" posix) == EAGAIN ]] || fail "$kind lock on one mount: a POSIX lock on the other is not refused"
  kill -KILL "$holder"
  wait "$holder" 2>/dev/null || true
  holder=
  # The kernel sends a dead holder's release without waiting for its answer:
  # allow the lock a moment to go.
  for tries in $(seq 50); do lock "$work/two/file" ofd >/dev/null && break; sleep 0.02; done
  ((tries < 50)) || fail "$kind: the lock stays after its holder was killed"
  echo "$kind: excludes across the mounts, released when its holder dies"
done

[[ $(lock "$work/unlocked/file" ofd) == ENOLCK ]] || fail "--no-locks: an OFD lock is not refused with ENOLCK"
[[ $(lock "$work/unlocked/file" posix) == ENOLCK ]] || fail "--no-locks: a POSIX lock is not refused with ENOLCK"
echo "--no-locks: ENOLCK"
