#!/usr/bin/env bash
# The whole 4-row run against the least C program that writes the same three lines: the
# instructions each executes (callgrind: the same count on every run, whatever else the machine
# is doing) and the wall time of many runs in a row, each with its ratio to the baseline.
# Usage: bench/startup.sh [build folder, default build/bench] [runs, default 500]
set -euo pipefail
build=${1:-build/bench}
runs=${2:-500}
program="$build/app/selection-demo"
baseline="$build/bench/startup_baseline"

if ! cmp -s <("$program") <("$baseline"); then
  echo "the program and the baseline do not write the same lines" >&2
  exit 1
fi

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

seconds() {
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; ++i)); do "$1" >/dev/null; done
  end=$(date +%s%N)
  echo $(((end - start) / runs))
}

program_ir=$(instructions "$program")
baseline_ir=$(instructions "$baseline")
program_ns=$(seconds "$program")
baseline_ns=$(seconds "$baseline")
awk -v p="$program_ir" -v b="$baseline_ir" \
  'BEGIN { printf "start-up instructions: selection-demo %d, C baseline %d, ratio %.2f\n", p, b, p / b }'
awk -v p="$program_ns" -v b="$baseline_ns" -v n="$runs" \
  'BEGIN { printf "start-up wall time (mean of %d runs): selection-demo %.0f us, C baseline %.0f us, ratio %.2f\n", n, p / 1000, b / 1000, p / b }'
