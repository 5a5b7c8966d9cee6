#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. As root it runs apt-get;
# otherwise it prints the command to run and fails.
set -euo pipefail

native=(cmake ninja-build g++ make libgtest-dev googletest libbenchmark-dev libfast-float-dev valgrind locales
        e2fsprogs fuse3 libfuse3-dev pkgconf clang-14 libclang-rt-14-dev clang-format-14 strace)
cross=(g++-mingw-w64-i686 wine wine32:i386)
# Readers of kvhost's traces that no one here wrote: two of the VCD (sigrok,
# GTKWave's converters), an SVG renderer, and libpng for the rendered image.
trace_readers=(sigrok-cli gtkwave librsvg2-bin libpng-dev)

missing=()
for p in "${native[@]}" "${cross[@]}" "${trace_readers[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  cmd="dpkg --add-architecture i386 && apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Run as root: $cmd" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  bash -c "$cmd"
fi

# The native tests of the decimal mark need a locale whose separator is ",".
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ "$(id -u)" -eq 0 ]; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8
  else
    echo "Run as root: localedef -i de_DE -f UTF-8 de_DE.UTF-8" >&2
    exit 1
  fi
fi
