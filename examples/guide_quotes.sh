#!/usr/bin/env bash
# The host guide quotes each example file whole, in the fenced block after a
# line "<!-- FILE -->", so that what a host author reads is what the tests
# build and run.
# Usage: guide_quotes.sh GUIDE ROOT FILE... (FILE relative to ROOT)
set -euo pipefail
guide=$1 root=$2
shift 2
status=0
for file in "$@"; do
  quote=$(mktemp)
  awk -v marker="<!-- $file -->" '
    $0 == marker { state = 1; next }
    state == 1 && /^```/ { state = 2; next }
    state == 2 && /^```$/ { state = 3 }
    state == 2 { print }
    END { exit state == 3 ? 0 : 1 }
  ' "$guide" > "$quote" || { echo "$guide quotes no $file (a line \"<!-- $file -->\", then a fenced block)"; status=1; }
  if [[ -s $quote ]] && ! diff -u "$root/$file" "$quote" --label "$file" --label "$guide"; then
    echo "$guide quotes $file otherwise than it is"
    status=1
  fi
  rm -f "$quote"
done
[[ $status -ne 0 ]] || echo "$guide quotes $# files as they are: $*"
exit $status
