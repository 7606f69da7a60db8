#!/usr/bin/env bash
# How many changes make and Ninja miss after each way of waiting for the
# file system's time stamps: newer_stamps of tests/integration/lib.sh, as
# the checks wait, a fixed sleep of 4 ms (about one tick of the clock behind
# ext4's time stamps) and no wait at all.
#   bench/stamps.sh [<scratch folder> [<changes>]]
# The scratch folder defaults to build-bench-stamps/ in the source tree (the
# file system of the checks' own folders), the changes to 1000.  Each
# change is what a check does: a build, the wait, a file written, a build
# that must see it; a make rule and a Ninja rule each copy the file.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
changes=${2:-1000}
. "$src/bench/scratch.sh"
take_scratch "${1:-$src/build-bench-stamps}"
# lib.sh empties and takes a folder inside, and gives newer_stamps.
. "$src/tests/integration/lib.sh" --source "$src" --build "$src" --scratch "$work/stamps"

printf 'out: in\n\tcp in out\n' >"$scratch/Makefile"
printf 'rule copy\n  command = cp $in $out\nbuild out2: copy in\n' >"$scratch/build.ninja"
sleep_4ms() { sleep 0.004; }
no_wait() { :; }

# Between a build and the next change only the wait runs: no process is
# started, the output is read by bash itself.
for tool in make ninja; do
  for wait in newer_stamps sleep_4ms no_wait; do
    echo start >"$scratch/in"
    if [[ $tool == make ]]; then
      build() { make -s -C "$scratch"; }
      output=$scratch/out
    else
      build() { ninja -C "$scratch" >/dev/null; }
      output=$scratch/out2
    fi
    build
    missed=0 waited=0
    for ((i = 0; i < changes; i++)); do
      start=$EPOCHREALTIME
      "$wait"
      end=$EPOCHREALTIME
      echo "$i" >"$scratch/in"
      build
      read -r got <"$output"
      [[ $got == "$i" ]] || missed=$((missed + 1))
      waited=$((waited + ${end/./} - ${start/./}))
    done
    echo "$tool, $wait: missed $missed of $changes changes, waited $((waited / changes)) us a change"
  done
done
