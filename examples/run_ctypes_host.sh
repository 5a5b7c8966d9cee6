#!/usr/bin/env bash
# Runs the ctypes host where python3 is installed; exits 77 (skipped)
# where it is not. A library built with AddressSanitizer needs its runtime,
# and the C++ runtime it intercepts, loaded before the interpreter.
# Usage: run_ctypes_host.sh LIBRARY CC
set -euo pipefail
library=$1 cc=$2
here=$(dirname "${BASH_SOURCE[0]}")
if ! command -v python3 > /dev/null; then
  echo "skipped: python3 is not installed, so the ctypes host cannot run"
  exit 77
fi
if readelf -d "$library" | grep -q 'NEEDED.*libasan'; then
  export LD_PRELOAD="$("$cc" -print-file-name=libasan.so) $("$cc" -print-file-name=libstdc++.so)"
  export ASAN_OPTIONS=detect_leaks=0  # the interpreter's own allocations, kept to its end
fi
exec python3 "$here/ctypes_host.py" "$library"
