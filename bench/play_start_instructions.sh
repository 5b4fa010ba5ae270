#!/usr/bin/env bash
# Instructions the sequencer's process spends on pressing Play from the start of the song
# (from the press to the return of the command: the tracks encoded and handed to the
# engine, the chase, the start of the pass), for the first press after opening and for a
# later one, counted by callgrind (steady on shared machines, unlike times).
# Usage: play_start_instructions.sh PLAY_START SONG.mid
set -euo pipefail
tool=$1
song=$2
out=$(mktemp -d)
count() {
    QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/cg.$1" \
        "$tool" --measure "$1" "$song" >"$out/log.$1" 2>&1 || { cat "$out/log.$1" >&2; exit 1; }
    grep -E '^totals:' "$out/cg.$1" | awk '{print $2}'
}
first=$(count first)
again=$(count again)
awk -v f="$first" -v a="$again" 'BEGIN {
    printf "press Play, instructions in the sequencer process: first press after opening %.1f M, a later press %.1f M\n",
        f / 1e6, a / 1e6 }'
if [ -n "${KEEP_PROFILE:-}" ]; then cp "$out"/cg.* "$KEEP_PROFILE"/; fi
rm -rf "$out"
