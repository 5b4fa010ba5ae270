#!/usr/bin/env bash
# Instructions per byte of file for loading and for loading plus saving, counted by
# callgrind (steady on shared machines, unlike times). Usage: smf_io_instructions.sh SMF_IO FILE...
set -euo pipefail
tool=$1
shift
out=$(mktemp -d)
count() {
    valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/cg.$1" "$tool" --measure "$1" "$@" \
        >"$out/log.$1" 2>&1
    grep -E '^totals:' "$out/cg.$1" | awk '{print $2}'
}
bytes=$("$tool" --rounds 1 "$@" | awk '/^bytes:/ {print $2}')
load=$(count load "$@")
save=$(count save "$@")
awk -v b="$bytes" -v l="$load" -v s="$save" 'BEGIN {
    printf "instructions per byte: load %.1f, save %.1f, load+save %.1f (%d bytes)\n", l / b, s / b, (l + s) / b, b }'
rm -rf "$out"
