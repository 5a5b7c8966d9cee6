#!/usr/bin/env bash
# The library's layers, from the bottom up: each file under keepvault/
# includes headers of its own layer and those below it, never one above; the
# tools include only the headers that the core declares for them.
# Usage: check-layers.sh SOURCE_DIR [TOOL_HEADER...]
#   TOOL_HEADER: the core's declared headers (paths below keepvault/, or the
#   same paths whole)
set -euo pipefail
source_dir=$1
shift
layers=(platform ext80 profile value_text store boundary)
rank_of() {
  local i
  for i in "${!layers[@]}"; do [[ ${layers[$i]} == "$1" ]] && { echo "$i"; return; }; done
  # The public header states the host protocol: the store and the boundary
  # build on it (it includes nothing of the library's).
  [[ $1 == keepvault ]] && { echo 4; return; }
  echo -1
}

status=0
cd "$source_dir"
while IFS= read -r file; do
  own=${file#keepvault/}
  own=${own%%/*}
  own_rank=$(rank_of "$own")
  (( own_rank >= 0 )) || continue
  while IFS=: read -r line included; do
    layer=${included%%/*}
    rank=$(rank_of "$layer")
    if (( rank > own_rank )); then
      echo "$file:$line: includes $included, of the layer $layer above $own"
      status=1
    fi
  done < <(grep -n '^#include "' "$file" | sed 's/^\([0-9]*\):#include "\([^"]*\)".*/\1:\2/')
done < <(git ls-files 'keepvault/*.h' 'keepvault/*.cpp' 'keepvault/*.c')

if (( $# > 0 )); then
  declared=" ${*#"$source_dir"/keepvault/} "
  while IFS= read -r file; do
    while IFS=: read -r line included; do
      [[ $(rank_of "${included%%/*}") -ge 0 && ${included%%/*} != keepvault ]] || continue
      if [[ $declared != *" $included "* ]]; then
        echo "$file:$line: includes $included, which the core does not declare for the tools"
        status=1
      fi
    done < <(grep -n '^#include "' "$file" | sed 's/^\([0-9]*\):#include "\([^"]*\)".*/\1:\2/')
  done < <(git ls-files 'tools/*.h' 'tools/*.cpp')
fi

if (( status == 0 )); then
  echo "every include of keepvault/ keeps to its layer; the tools include only the declared headers"
fi
exit "$status"
