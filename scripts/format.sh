#!/usr/bin/env bash
# Formats the C and C++ sources with clang-format 14 and the repository's
# .clang-format; with --check, changes nothing and fails naming each file that
# is not formatted.
# Usage: format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
if [[ ${1:-} == --check ]]; then
  status=0
  for file in "${sources[@]}"; do
    clang-format-14 --dry-run -Werror "$file" 2>/dev/null || { echo "not formatted: $file"; status=1; }
  done
  (( status == 0 )) && echo "${#sources[@]} files formatted"
  exit "$status"
fi
clang-format-14 -i "${sources[@]}"
