#!/usr/bin/env bash
# Runs an example host as it is installed: copied into a directory of its own
# (where its Data directory will lie), with the Win32 plug-in beside it, and
# holds what it prints to EXPECTED, the directory written as <dir>.
# Usage: run_example_host.sh EXPECTED DIR HOST LIBRARY [RUNNER]
#   LIBRARY: libkeepvault.so, loaded from where it is; or Keepvault.dll,
#   copied beside the host and loaded from there under RUNNER (wine-run);
#   or "" for a host linked with the library, which takes no argument.
set -euo pipefail
expected=$1 dir=$2 host=$3 library=$4 runner=${5:-}
rm -rf "$dir"
mkdir -p "$dir"
cp "$host" "$dir/"
if [[ -n $runner ]]; then
  cp "$library" "$dir/"
  library=$(basename "$library")
  shown_dir="Z:${dir//\//\\}"  # the directory as Wine shows it to the program
else
  shown_dir=$dir
fi
cd "$dir"
$runner "./$(basename "$host")" ${library:+"$library"} > output.txt
# A fixed string, not a pattern, and through the environment, where awk
# takes no backslash for an escape: a path may hold any character.
export shown_dir
awk '{
  while ((i = index($0, ENVIRON["shown_dir"])) > 0)
    $0 = substr($0, 1, i - 1) "<dir>" substr($0, i + length(ENVIRON["shown_dir"]))
  print
}' output.txt > shown.txt
tr -d '\r' < shown.txt > output_lf.txt
diff -u "$expected" output_lf.txt
echo "$(basename "$host") printed what $(basename "$expected") holds"
