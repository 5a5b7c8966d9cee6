#!/usr/bin/env bash
# The docs quote files whole: each fenced block after a line "<!-- FILE -->"
# is FILE as it is, so that what a reader reads is what the tests build and
# run. Every such block of DOC is checked, and each FILE named after DOC
# must be among them.
# Usage: check-quotes.sh ROOT DOC [FILE...] (FILE relative to ROOT)
set -euo pipefail
root=$1 doc=$2
shift 2
quotes=$(mktemp -d)
trap 'rm -rf "$quotes"' EXIT
# Each quote into its own file, and "FILE<TAB>QUOTE" lines into the index.
awk -v dir="$quotes" '
  state == 0 && /^<!-- [^ ]+ -->$/ { file = $2; state = 1; next }
  state == 1 && /^```/ { n++; out = dir "/" n; printf "" > out; state = 2; next }
  state == 1 { print "the line after <!-- " file " --> opens no fenced block" > "/dev/stderr"; exit 1 }
  state == 2 && /^```$/ { close(out); print file "\t" out >> (dir "/index"); state = 0; next }
  state == 2 { print > out }
  END { if (state == 2) { print "the quote of " file " is not closed" > "/dev/stderr"; exit 1 } }
' "$doc"
touch "$quotes/index"
status=0
while IFS=$'\t' read -r file quote; do
  if ! diff -u "$root/$file" "$quote" --label "$file" --label "$doc"; then
    echo "$doc quotes $file otherwise than it is"
    status=1
  fi
done < "$quotes/index"
for file in "$@"; do
  if ! cut -f1 "$quotes/index" | grep -qxF "$file"; then
    echo "$doc quotes no $file (a line \"<!-- $file -->\", then a fenced block)"
    status=1
  fi
done
[[ -s $quotes/index ]] || { echo "$doc quotes no file"; status=1; }
[[ $status -ne 0 ]] || echo "$doc quotes $(wc -l < "$quotes/index") files as they are: $(cut -f1 "$quotes/index" | tr '\n' ' ')"
exit $status
