#!/usr/bin/env bash
# The Windows download as a user gets it: the ZIP that cpack makes in the
# Win32 tree, unpacked into a fresh directory outside the build tree, and its
# programs run from there under Wine: the demo's save and load, kvbank's show
# and export. Each program's --help names the manual as the ZIP holds it.
# Usage: windows_download.sh WIN32_BUILD_TREE
set -euo pipefail
build="$(cd "$1" && pwd)"
wine_run="$build/wine-run"
work="$(mktemp -d "${TMPDIR:-/tmp}/kvdownload.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "windows_download: $*" >&2; exit 1; }

(cd "$build" && cpack -G ZIP -B "$work/packages" >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack failed"; }
zips=("$work"/packages/Keepvault-*-win32.zip)
[ -f "${zips[0]}" ] || fail "no ZIP in $work/packages"
zip="${zips[0]}"
top="$(basename "$zip" .zip)"

# What it holds, and nothing else.
expected="$top/bin/Keepvault.dll
$top/bin/kvbank.exe
$top/bin/kvhost.exe
$top/doc/README.txt
$top/doc/examples/diagram.kvs
$top/doc/examples/load.kvs
$top/doc/examples/overflow.kvs
$top/doc/examples/save.kvs
$top/doc/examples/strobe_edges.kvs
$top/doc/examples/two_instances.kvs
$top/doc/hosts.txt
$top/doc/tools.txt
$top/include/keepvault/keepvault.h
$top/include/keepvault/version.h"
held="$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort)"
[ "$held" = "$expected" ] || fail "the ZIP holds:
$held
instead of:
$expected"

unzip -q "$zip" -d "$work/unpacked"
cd "$work/unpacked/$top/bin"
case "$PWD" in "$build"*) fail "unpacked inside the build tree" ;; esac

# --help names the manual where the ZIP has it.
for tool in kvhost.exe kvbank.exe; do
  help="$("$wine_run" "$tool" --help | tr -d '\r')"
  grep -qF 'The manual: doc\tools.txt in the Keepvault folder' <<<"$help" || fail "$tool --help: $help"
done
[ -s ../doc/tools.txt ] || fail "no manual"

"$wine_run" kvhost.exe --init-data >/dev/null
"$wine_run" kvhost.exe Keepvault.dll ..\\doc\\examples\\save.kvs >"$work/save.out" || { cat "$work/save.out"; fail "save"; }
"$wine_run" kvhost.exe Keepvault.dll ..\\doc\\examples\\load.kvs >"$work/load.out" || { cat "$work/load.out"; fail "load"; }
grep -q '0 failed step(s), 0 unmet expectation(s)' "$work/load.out" || fail "load: $(cat "$work/load.out")"
[ -f Data/Keepvault3.ini ] || fail "no Data/Keepvault3.ini beside the unpacked kvhost.exe"

show="$("$wine_run" kvbank.exe show 3 | tr -d '\r')"
grep -q '^Memory0   "2.5"  *2.5$' <<<"$show" || fail "kvbank show 3: $show"
exported="$("$wine_run" kvbank.exe export 3 | tr -d '\r')"
grep -qx '3,0,2.5,2.5' <<<"$exported" || fail "kvbank export 3: $exported"
grep -qx '3,1,-0.1,-0.1' <<<"$exported" || fail "kvbank export 3: $exported"
echo "windows_download: $top.zip unpacked and run: save, load, show, export"
