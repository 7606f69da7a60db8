#!/usr/bin/env bash
# How long a build with nothing to do takes: the example consumer with
# desgen's sources as a subdirectory, built once natively and once for
# aarch64 (a nested build of the generators for this machine), then built
# again <runs> times each with nothing changed.  Prints each build's median
# and fastest time and what a no-op build printed.  Not a test: the times
# depend on the machine.
#   bench/noop-build.sh [<scratch folder> [<runs>]]
# The scratch folder defaults to build-bench/ in the source tree.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
runs=${2:-30}
. "$src/bench/scratch.sh"
take_scratch "${1:-$src/build-bench}"

# measure <build folder>: builds it <runs> times, prints the median and the
# fastest run in milliseconds.
measure() {
  local dir=$1 i start end
  local times=()
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    cmake --build "$dir" >/dev/null
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n |
    awk '{ t[NR] = $1 } END { printf "median %.1f ms, fastest %.1f ms", t[int((NR + 1) / 2)] / 1000, t[1] / 1000 }'
}

for machine in native aarch64; do
  settings=()
  if [[ $machine == aarch64 ]]; then
    settings=(-DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchains/aarch64-linux-gnu.cmake")
  fi
  dir=$work/$machine
  cmake -S "$src/examples/consumer" -B "$dir" -G Ninja -DDESGEN_SOURCE_DIR="$src" \
    "${settings[@]}" >/dev/null
  cmake --build "$dir" >/dev/null
  printed=$(cmake --build "$dir")
  echo "$machine: $(measure "$dir") over $runs no-op builds; a no-op build printed: $printed"
done
