#!/bin/sh
# powercut-fs from the shell, as the Win32 tests drive it: mounted in the
# background, a save without flushes cut after its rename, the empty bank
# seen, and the server gone once unmounted.
# usage: shell_test.sh POWERCUT_FS POWERCUT_CTL
set -eu
fs=$1 ctl=$2
if [ ! -e /dev/fuse ]; then
  echo "skipped: /dev/fuse is absent" >&2
  exit 77
fi
dir=$(mktemp -d)
trap 'fusermount3 -u "$dir/mnt" 2>/dev/null || fusermount3 -uz "$dir/mnt" 2>/dev/null || true; rm -rf "$dir"' EXIT
mkdir "$dir/mnt"
control=$dir/control

"$fs" --mode metadata-eager --control "$control" "$dir/mnt"
printf old >"$dir/mnt/bank"
"$ctl" "$control" sync

"$ctl" "$control" arm 3  # create, write, rename
printf new >"$dir/mnt/bank.tmp"
mv "$dir/mnt/bank.tmp" "$dir/mnt/bank"
eval "$("$ctl" "$control" status)"
test "$ops $reached $mode" = "3 yes metadata-eager"
"$ctl" "$control" apply
test -f "$dir/mnt/bank"
test ! -s "$dir/mnt/bank"

fusermount3 -u "$dir/mnt"
tries=0
while [ -e "$control" ]; do
  tries=$((tries + 1))
  test "$tries" -lt 500
  sleep 0.01
done
echo "powercut-fs: mounted in the background, cut, unmounted"
