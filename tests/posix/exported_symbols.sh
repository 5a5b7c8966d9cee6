#!/usr/bin/env bash
# The shared library's dynamic symbols are the names that keepvault.h
# declares with KEEPVAULT_EXPORT, no more and no fewer.
# Usage: exported_symbols.sh NM LIBRARY HEADER
set -euo pipefail
nm=$1 library=$2 header=$3
documented=$(sed -n 's/^KEEPVAULT_EXPORT .*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$header" | sort)
exported=$("$nm" -D --defined-only "$library" | awk '{ print $NF }' | sort)
if [[ -z $documented ]]; then
  echo "no KEEPVAULT_EXPORT declarations in $header"
  exit 1
fi
if [[ $exported != "$documented" ]]; then
  echo "$library exports what $header does not declare, or lacks what it does (< exported, > declared):"
  diff <(echo "$exported") <(echo "$documented") || true
  exit 1
fi
echo "$library exports the $(wc -l <<<"$exported") names of $header:"
echo "$exported"
