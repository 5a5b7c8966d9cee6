#!/usr/bin/env bash
# The layer check on a small tree of its own: the tree as it is passes, and
# each kind of include that breaks a rule, planted alone, is reported at its
# file and line and fails the check.
# Usage: check_layers_test.sh CHECK_LAYERS_SCRIPT
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree that keeps every rule: own layer, lower layer, beside the file, the
# public header with the standard headers and the version, a tool with a
# declared header and one of its own.
make_tree() {
  local root=$1
  mkdir -p "$root"/keepvault/{platform,ext80,profile,store,boundary,include/keepvault} "$root"/tools/kvbank
  printf '#include <cstdint>\n' >"$root/keepvault/platform/platform.h"
  printf '#include "platform/platform.h"\n' >"$root/keepvault/ext80/ext80.h"
  printf '#include "ext80/ext80.h"\n' >"$root/keepvault/profile/profile_text.h"
  printf '#include "platform/platform.h"\n' >"$root/keepvault/store/bank_names.h"
  printf '#include "bank_names.h"\n#include <string>\n' >"$root/keepvault/store/bank_file.h"
  printf '#include "store/bank_file.h"\n#include "keepvault/keepvault.h"\n' >"$root/keepvault/boundary/calls.cpp"
  printf '#include <stdint.h>\n#include "keepvault/version.h"\n#include <stdexcept>\n' \
    >"$root/keepvault/include/keepvault/keepvault.h"
  printf '#include "store/bank_file.h"\n#include "bank_directory.h"\n' >"$root/tools/kvbank/main.cpp"
  printf '#include <vector>\n' >"$root/tools/kvbank/bank_directory.h"
}

run_check() { bash "$check" "$1" "$1/keepvault/store/bank_file.h"; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

make_tree "$work/clean"
if ! output=$(run_check "$work/clean"); then fail "the clean tree is refused: $output"; fi

# file | the planted line | what the check must say | why
rows=(
  'keepvault/platform/platform.h|#include "store/bank_names.h"|keepvault/platform/platform.h:2: includes store/bank_names.h, of the layer store above platform|a quoted include of a layer above'
  'keepvault/ext80/ext80.h|#include <store/bank_names.h>|keepvault/ext80/ext80.h:2: includes store/bank_names.h, of the layer store above ext80|an include in angle brackets'
  'keepvault/profile/profile_text.h|#include "../store/bank_names.h"|keepvault/profile/profile_text.h:2: includes ../store/bank_names.h, of the layer store above profile|a path relative to the file'
  'keepvault/platform/platform.h|  #  include "store/bank_names.h"|keepvault/platform/platform.h:2: includes store/bank_names.h, of the layer store above platform|blanks around the #'
  'keepvault/ext80/ext80.h|#include "../include/keepvault/keepvault.h"|keepvault/ext80/ext80.h:2: includes ../include/keepvault/keepvault.h, of the layer keepvault above ext80|the public header from below'
  'keepvault/include/keepvault/keepvault.h|#include "store/bank_names.h"|keepvault/include/keepvault/keepvault.h:4: includes store/bank_names.h, which is not a standard header|a layer in the public header'
  'keepvault/include/keepvault/keepvault.h|#include <unistd.h>|keepvault/include/keepvault/keepvault.h:4: includes unistd.h, which is not a standard header|a system header in the public header'
  'keepvault/include/keepvault/keepvault.h|#include <sys/types.h>|keepvault/include/keepvault/keepvault.h:4: includes sys/types.h, which is not a standard header|a system directory in the public header'
  'tools/kvbank/main.cpp|#include <store/bank_names.h>|tools/kvbank/main.cpp:3: includes store/bank_names.h, which the core does not declare for the tools|an undeclared header in angle brackets'
  'tools/kvbank/main.cpp|#include "../../keepvault/store/bank_names.h"|tools/kvbank/main.cpp:3: includes ../../keepvault/store/bank_names.h, which the core does not declare for the tools|an undeclared header by a relative path'
)

for i in "${!rows[@]}"; do
  IFS='|' read -r file planted expected why <<<"${rows[$i]}"
  tree="$work/row$i"
  make_tree "$tree"
  printf '%s\n' "$planted" >>"$tree/$file"
  status=0
  output=$(run_check "$tree") || status=$?
  if ((status == 0)); then fail "$why: the check passes"; fi
  if [[ $output != "$expected" ]]; then
    fail "$why: expected '$expected', the check said '$output'"
  fi
done

if ((failures > 0)); then exit 1; fi
echo "the layer check passes its clean tree and reports each of ${#rows[@]} planted includes"
