#!/usr/bin/env bash
# The demo of `make demo`: the Win32 plug-in at work under Wine, driven by
# kvhost, a host simulator, and looked into with kvbank.
# KEEPVAULT_WIN32_BUILD names the win32 build tree (default build/win32),
# KEEPVAULT_DEMO_DIR the demo directory (default demo/), made afresh.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${KEEPVAULT_WIN32_BUILD:-$root/build/win32}" && pwd)"
demo="${KEEPVAULT_DEMO_DIR:-$root/demo}"
wine_run="$build/wine-run"
examples="$root/tools/examples"

for f in "$wine_run" "$build/tools/kvhost.exe" "$build/tools/kvbank.exe" "$build/plugin/keepvault/Keepvault.dll"; do
  [ -e "$f" ] || { echo "demo: $f is missing; build the win32 preset first (make win32)" >&2; exit 1; }
done

say() { printf '\n== %s\n' "$*"; }
run() { printf '$ %s\n' "$*"; "$@"; }
# A command that is meant to fail here: its exit status is shown; success
# would make the demo's words untrue, so it ends the demo.
run_failing() {
  printf '$ %s\n' "$*"
  local status=0
  "$@" || status=$?
  echo "(exit status $status)"
  [ "$status" -ne 0 ] || { echo "demo: this was to fail, and did not" >&2; exit 1; }
}

# Two host directories, as two installations of a host program: each holds
# kvhost.exe with the plug-in beside it; only the first has a Data directory.
rm -rf "$demo"
mkdir -p "$demo/host" "$demo/bare"
for dir in host bare; do
  cp "$build/tools/kvhost.exe" "$build/tools/kvbank.exe" "$build/plugin/keepvault/Keepvault.dll" "$examples"/*.kvs "$demo/$dir/"
done
cd "$demo/host"

say "Keepvault is a component for a circuit-simulation host: a bank of sixteen values that
   outlives the simulation run. Here kvhost.exe plays the host, under Wine. It keeps its banks
   in a Data directory beside its own executable; the plug-in never creates that directory."
run "$wine_run" kvhost.exe --init-data

say "First host process: save.kvs sets W0..W3, raises /WR above 2.5 and lets it fall.
   On the falling edge the plug-in writes all sixteen inputs into Data\\Keepvault3.ini."
cat save.kvs
run "$wine_run" kvhost.exe Keepvault.dll save.kvs

say "The bank file now holds one line per value, as text:"
run cat Data/Keepvault3.ini

say "Second host process, started afresh: load.kvs lets /RD fall, and the values come back
   onto R0..R15. Its 'expect' line checks them; kvhost fails the run if they differ."
cat load.kvs
run "$wine_run" kvhost.exe Keepvault.dll load.kvs

say "A host whose directory has no Data directory: the save fails. The plug-in raises a
   structured exception (code 0xE04B5657) with its message naming the file; kvhost shows it."
cd "$demo/bare"
run_failing "$wine_run" kvhost.exe Keepvault.dll save.kvs
cd "$demo/host"

say "kvbank shows what a bank holds: each key's text and the value the plug-in loads."
run "$wine_run" kvbank.exe show 3

say "A bank file edited by hand: Memory1 made 'abc', Memory2 emptied, Memory3 removed.
   Each now loads as 0.0; kvbank check names them and why."
sed -i -e 's/^Memory1=.*/Memory1=abc\r/' -e 's/^Memory2=.*/Memory2=\r/' -e '/^Memory3=/d' Data/Keepvault3.ini
run_failing "$wine_run" kvbank.exe check

say "A run as a picture: kvhost --svg writes a timing diagram, which a browser opens. In
   diagram.kvs a writer saves bank 3 and a reader loads it; then the writer saves 1e400, beyond
   the double range, with overflow unmasked: the save traps, and is tried again while /WR stays
   low. (The README shows this picture: docs/kvhost-diagram.svg.)"
run_failing "$wine_run" kvhost.exe --fpu nearest,overflow --keep-going --svg diagram.svg Keepvault.dll diagram.kvs
echo "wrote $demo/host/diagram.svg"

say "Done. The demo's files are in $demo; tools/README.md describes kvhost and kvbank."
