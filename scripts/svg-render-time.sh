#!/usr/bin/env bash
# How long headless Chromium takes to show kvhost's timing diagram of a long
# run: a ramp on W0 with a save every 50 steps and a load every 200, of 10,000
# and 100,000 steps. For each, the time of a screenshot of the first screen
# (1280 x 800) and of the whole image (where neither side is over 50,000
# pixels), beside the browser's floor (an empty image) and the same for a
# reference kvhost (another build, e.g. of the main branch) when one is
# given. Each time is the best of three runs of the whole browser, its start
# included.
# Usage: svg-render-time.sh KVHOST PLUGIN [REFERENCE_KVHOST REFERENCE_PLUGIN]
set -euo pipefail
kvhost=$1 plugin=$2 reference=${3:-} reference_plugin=${4:-}
work="$(mktemp -d "${TMPDIR:-/tmp}/kvrender.XXXXXX")"
trap 'rm -rf "$work"' EXIT
browser="$(command -v chromium || command -v chromium-browser)" || { echo "no chromium" >&2; exit 1; }

ramp() {
  echo "step bank=1 /RD=5"
  awk -v n="$1" 'BEGIN { for (i = 1; i < n; ++i) {
    line = "step W0=" i
    if (i % 50 == 0) line = line " /WR=0"; if (i % 50 == 10) line = line " /WR=5"
    if (i % 200 == 0) line = line " /RD=0"; if (i % 200 == 20) line = line " /RD=5"
    print line } }'
}

# The best of three: seconds for a screenshot of width x height.
shot() {
  local svg=$1 width=$2 height=$3 best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$work/profile" \
      --window-size="$width,$height" --screenshot="$work/shot.png" "file://$svg" >/dev/null 2>&1
    end=$(date +%s.%N)
    best=$(awk -v a="$best" -v t="$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')" \
      'BEGIN { print (a == "" || t < a) ? t : a }')
  done
  printf '%.2f' "$best"
}

measure() {
  local name=$1 host=$2 lib=$3 steps=$4
  local dir="$work/$name-$steps"
  mkdir -p "$dir/Data"
  cp "$host" "$dir/kvhost"
  ramp "$steps" >"$dir/ramp.kvs"
  "$dir/kvhost" --svg "$dir/ramp.svg" "$lib" "$dir/ramp.kvs" >/dev/null
  local size width height
  size=$(stat -c %s "$dir/ramp.svg")
  read -r width height < <(sed -n 's/^<svg [^>]* width="\([0-9]*\)" height="\([0-9]*\)".*/\1 \2/p' "$dir/ramp.svg")
  local whole="-"
  if [ "$width" -le 50000 ] && [ "$height" -le 50000 ]; then whole="$(shot "$dir/ramp.svg" "$width" "$height")s"; fi
  printf '%-9s %7d steps  %9d bytes  %6d x %-6d  first screen %5ss  whole image %6s\n' "$name" "$steps" "$size" \
    "$width" "$height" "$(shot "$dir/ramp.svg" 1280 800)" "$whole"
}

echo '<svg xmlns="http://www.w3.org/2000/svg" width="1280" height="800"/>' >"$work/empty.svg"
printf '%-9s %51s  first screen %5ss\n' floor "(an empty image: the browser's start)" "$(shot "$work/empty.svg" 1280 800)"
for steps in 10000 100000; do
  measure kvhost "$kvhost" "$plugin" "$steps"
  [ -z "$reference" ] || measure reference "$reference" "$reference_plugin" "$steps"
done
