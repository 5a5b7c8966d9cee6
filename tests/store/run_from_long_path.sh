#!/usr/bin/env bash
# Runs a store test program from a directory whose path is longer than 261
# characters and removes the directory again.
# Usage: run_from_long_path.sh <base dir> <program> <plug-in> [runner]
set -euo pipefail
base=$1 program=$2 plugin=$3 runner=${4:-}
segment=$(printf 'deep%.0s' {1..25})  # 100 characters
dir="$base/$segment/$segment/$segment"
rm -rf "$base"
mkdir -p "$dir"
trap 'rm -rf "$base"' EXIT
cp "$program" "$dir/"
# The host lies deep; the plug-in is loaded from where it was built, since
# Wine's loader cannot open so long a path (the store path comes from the
# host's executable, not from the library's file).
export KEEPVAULT_STORE_PLUGIN=$plugin
if [[ -n $runner ]]; then
  KEEPVAULT_STORE_PLUGIN="Z:${plugin//\//\\}"
fi
echo "running from a directory of ${#dir} characters"
$runner "$dir/$(basename "$program")" --gtest_filter='StoreWithoutData.*'
