#!/usr/bin/env bash
# Runs a store test program from a directory whose path is longer than 261
# characters, with the plug-in beside it, and removes the directory again.
# Usage: run_from_long_path.sh <base dir> <program> <plug-in> <plug-in's name> [runner]
set -euo pipefail
base=$1 program=$2 plugin=$3 plugin_name=$4 runner=${5:-}
segment=$(printf 'deep%.0s' {1..25})  # 100 characters
dir="$base/$segment/$segment/$segment"
rm -rf "$base"
mkdir -p "$dir"
trap 'rm -rf "$base"' EXIT
cp "$program" "$dir/"
cp "$plugin" "$dir/$plugin_name"
echo "running from a directory of ${#dir} characters"
$runner "$dir/$(basename "$program")" --gtest_filter='StoreWithoutData.*'
