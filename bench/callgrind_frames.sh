#!/bin/sh
# Instruction counts of the decoders under callgrind: per frame for the Vemo plane,
# Vemo reader and Morvel cases, per pixel for the YUV blit. Counts stay comparable on a
# loaded machine, unlike times.
#
# Usage: bench/callgrind_frames.sh [build directory] [case...]
# The build directory defaults to build/release; the cases to all of them. Set
# TOV_NO_SIMD=1 to count the portable paths.
set -eu
build=${1:-build/release}
[ $# -gt 0 ] && shift
program=$build/bench/decode_instructions
if [ ! -x "$program" ]; then
  echo "no $program: build the release preset first" >&2
  exit 1
fi
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
cases=${*:-vemo_intra vemo_motion vemo_reader_key morvel_every_block blit}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
repeats=10
for name in $cases; do
  units=$(valgrind --tool=callgrind --callgrind-out-file="$out/$name" --collect-atstart=no \
      --toggle-collect='*measured_run*' "$program" "$name" "$repeats" 2>/dev/null)
  total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out/$name")
  echo "$units" | awk -v name="$name" -v total="$total" '{
    per = total / $1
    if ($2 == "frame") printf "%-20s %10.2f M instructions per frame\n", name, per / 1e6
    else printf "%-20s %10.2f instructions per %s\n", name, per, $2
  }'
done
