#!/usr/bin/env bash
# The library's layers, from the bottom up: each file under keepvault/
# includes headers of its own layer and those below it, never one above; the
# public header (keepvault/include/) includes only standard headers and the
# version beside it; the tools include only the headers that the core
# declares for them.
# Every include directive counts as the compiler reads it: "…" and <…>, blanks
# before and after the '#', and a path relative to the including file
# ("../store/…").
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

# The C library's headers: what the public header may include besides C++'s
# own (whose names have neither a directory nor an extension).
c_headers=" assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h locale.h math.h
  setjmp.h signal.h stdalign.h stdarg.h stdatomic.h stdbool.h stddef.h stdint.h stdio.h stdlib.h stdnoreturn.h
  string.h tgmath.h threads.h time.h uchar.h wchar.h wctype.h "
c_headers=${c_headers//$'\n'/ }

# FILE's includes, one a line: LINE|DELIMITER|NAME|HEADER, where HEADER is the
# included file's path below keepvault/ (the public header's directory
# include/ dropped), as the compiler finds it: a quoted name beside the
# including file first, then on the include path, whose root is keepvault/.
includes_of() {
  local file=$1 line delimiter name found
  while IFS='|' read -r line delimiter name; do
    found=$name
    if [[ $delimiter == '"' ]]; then
      local beside
      beside=$(realpath -m --relative-to=. "$(dirname "$file")/$name")
      if [[ -e $beside || $name == ./* || $name == ../* ]]; then
        found=$beside
        [[ $found == keepvault/* ]] && found=${found#keepvault/}
      fi
    fi
    found=${found#include/}
    echo "$line|$delimiter|$name|$found"
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" |
    sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]*)[">].*/\1|\2|\3/')
}

status=0
cd "$source_dir"
while IFS= read -r file; do
  own=${file#keepvault/}
  own=${own%%/*}
  if [[ $own == include ]]; then
    while IFS='|' read -r line delimiter name header; do
      if [[ $header == keepvault/version.h ]]; then continue; fi
      if [[ $delimiter == '<' && ( $c_headers == *" $name "* || $name != */* && $name != *.* ) ]]; then continue; fi
      echo "$file:$line: includes $name, which is not a standard header"
      status=1
    done < <(includes_of "$file")
    continue
  fi
  own_rank=$(rank_of "$own")
  (( own_rank >= 0 )) || continue
  while IFS='|' read -r line delimiter name header; do
    layer=${header%%/*}
    rank=$(rank_of "$layer")
    if (( rank > own_rank )); then
      echo "$file:$line: includes $name, of the layer $layer above $own"
      status=1
    fi
  done < <(includes_of "$file")
done < <(find keepvault -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sort)

if (( $# > 0 )); then
  declared=" ${*#"$source_dir"/keepvault/} "
  while IFS= read -r file; do
    while IFS='|' read -r line delimiter name header; do
      [[ $(rank_of "${header%%/*}") -ge 0 && ${header%%/*} != keepvault ]] || continue
      if [[ $declared != *" $header "* ]]; then
        echo "$file:$line: includes $name, which the core does not declare for the tools"
        status=1
      fi
    done < <(includes_of "$file")
  done < <(find tools -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
fi

if (( status == 0 )); then
  echo "every include of keepvault/ keeps to its layer; the tools include only the declared headers"
fi
exit "$status"
