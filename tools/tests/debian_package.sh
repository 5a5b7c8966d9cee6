#!/usr/bin/env bash
# The Debian package of the optimised POSIX tree, as cpack makes it: what it
# holds (dpkg-deb -c), then unpacked into a scratch root outside the build
# tree and run from there: the demo's save and load through the
# installed library, kvbank's show and export. --help names the manual where
# the package puts it.
# Usage: debian_package.sh RELEASE_BUILD_TREE
set -euo pipefail
build="$(cd "$1" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/kvpackage.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "debian_package: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/packages" >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/packages/keepvault_*.deb)
[ -f "${debs[0]}" ] || fail "no .deb in $work/packages"
deb="${debs[0]}"

held="$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | LC_ALL=C sort)"
for path in ./usr/bin/kvhost ./usr/bin/kvbank ./usr/include/keepvault/keepvault.h \
            ./usr/share/doc/keepvault/README.md ./usr/share/doc/keepvault/tools.md \
            ./usr/share/doc/keepvault/examples/save.kvs ./usr/share/doc/keepvault/examples/load.kvs; do
  grep -qx "$path" <<<"$held" || fail "the package lacks $path; it holds:
$held"
done
library="$(grep -E '^\./usr/lib/.*libkeepvault\.so\.[0-9]+\.[0-9]+\.[0-9]+$' <<<"$held")" || fail "no library in:
$held"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "no dependency on libc6: $(dpkg-deb -f "$deb" Depends)"

# Unpacked into a root of its own, as dpkg -i would place the files. (dpkg
# -i itself would run the package's ldconfig script on this machine.)
root="$work/root"
dpkg-deb -x "$deb" "$root"

bin="$root/usr/bin"
"$bin/kvhost" --help | grep -qF "The manual: /usr/share/doc/keepvault/tools.md" || fail "kvhost --help: $("$bin/kvhost" --help)"
"$bin/kvbank" --help | grep -qF "The manual: /usr/share/doc/keepvault/tools.md" || fail "kvbank --help"
examples="$root/usr/share/doc/keepvault/examples"
"$bin/kvhost" --init-data >/dev/null
plugin="$root${library#.}"
"$bin/kvhost" "$plugin" "$examples/save.kvs" >"$work/save.out" || { cat "$work/save.out"; fail "save"; }
"$bin/kvhost" "$plugin" "$examples/load.kvs" >"$work/load.out" || { cat "$work/load.out"; fail "load"; }
[ -f "$bin/Data/Keepvault3.ini" ] || fail "no Data/Keepvault3.ini beside the installed kvhost"
"$bin/kvbank" show 3 | grep -q '^Memory0   "2.5"  *2.5$' || fail "kvbank show 3: $("$bin/kvbank" show 3)"
"$bin/kvbank" export 3 | grep -qx '3,0,2.5,2.5' || fail "kvbank export 3: $("$bin/kvbank" export 3)"
echo "debian_package: $(basename "$deb") unpacked into a scratch root and run: save, load, show, export"
