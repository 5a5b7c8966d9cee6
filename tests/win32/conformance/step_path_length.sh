#!/usr/bin/env bash
# The instructions on the plug-in's path through Calculate for a step whose
# strobes are unchanged, counted statically from the DLL's disassembly: from
# the entry, every compare finds its words equal (je taken, jne not), up to
# the ret. Fails when the path has more than MAX instructions, or a call.
# Usage: step_path_length.sh OBJDUMP DLL [MAX]
set -euo pipefail
objdump=$1 dll=$2 max=${3:-20}
"$objdump" -d --no-show-raw-insn "$dll" | awk -v max="$max" '
  /^[0-9a-f]+ <_Calculate>:$/ { inside = 1; next }
  inside && /^$/ { inside = 0 }
  inside && /^ *[0-9a-f]+:/ {
    address = $1; sub(/:$/, "", address)
    op = $2; target = $3
    order[++n] = address; opcode[address] = op; operand[address] = target
  }
  END {
    if (n == 0) { print "no _Calculate in the disassembly"; exit 1 }
    for (i = 1; i < n; ++i) next_of[order[i]] = order[i + 1]
    at = order[1]; count = 0; path = ""
    while (at != "" && count <= 100) {
      op = opcode[at]; ++count; path = path "  " at " " op " " operand[at] "\n"
      if (op == "ret") break
      if (op ~ /^call/) { printf "a call on the path:\n%s", path; exit 1 }
      if (op == "je" || op == "jmp") { at = operand[at]; continue }
      at = next_of[at]
    }
    if (op != "ret") { printf "no ret on the path:\n%s", path; exit 1 }
    printf "%s%d instructions for a step whose strobes are unchanged (at most %d)\n", path, count, max
    exit count <= max ? 0 : 1
  }'
