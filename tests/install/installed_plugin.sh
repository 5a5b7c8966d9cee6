#!/usr/bin/env bash
# The Win32 tree installed into a prefix of its own: the DLL and the .exe
# tools in bin/, the header in include/, which is all that the MinGW example
# host needs (-I <prefix>/include); the host runs against the installed DLL.
# Usage: installed_plugin.sh BUILD_DIR SOURCE_DIR C_COMPILER WORK_DIR RUNNER
set -euo pipefail
build=$1 source=$2 cc=$3 work=$4 runner=$5
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
for f in bin/Keepvault.dll bin/kvhost.exe bin/kvbank.exe include/keepvault/keepvault.h include/keepvault/version.h; do
  [[ -f $prefix/$f ]] || { echo "not installed: $f"; exit 1; }
done
"$cc" -std=c11 -Wall -Wextra -Werror -I "$prefix/include" -I "$source/examples" "$source/examples/win32_host.c" \
  -static -o "$work/win32_host.exe"
bash "$source/examples/run_example_host.sh" "$source/examples/win32_host.expected" "$work/run" "$work/win32_host.exe" \
  "$prefix/bin/Keepvault.dll" "$runner"
"$runner" "$prefix/bin/kvhost.exe" --version | grep -q "$(sed -n 's/^#define KEEPVAULT_VERSION "\(.*\)"/\1/p' \
  "$prefix/include/keepvault/version.h")" || { echo "the installed kvhost.exe is not the header's version"; exit 1; }
echo "the installed DLL, tools and header work together"
