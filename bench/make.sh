#!/usr/bin/env bash
# The make example (examples/make/Makefile) of an older desgen and of this
# tree side by side, desgen-fragments on PATH (<prefix>/bin:/usr/bin:/bin): the
# six fragments alone in a new folder, a first build, a build with nothing
# to do, and a build after touching one generator, each the median of
# <runs>; then the execve calls of a first build and of a no-op build (make
# started by its path, failed PATH lookups counted).  See lib.sh for the
# arguments.
. "$(dirname "$0")/lib.sh"

make=$(command -v make)
declare -A first_execs=() noop_execs=()
for ((i = 0; i < runs; i++)); do
  for side in old new; do
    dir=$work/$side/out
    path=$work/$side/prefix/bin:/usr/bin:/bin
    rm -rf "$dir"
    mkdir "$dir"
    build() { env PATH="$path" "$make" -C "$dir" -f "${source[$side]}/examples/make/Makefile" "$@"; }
    timed "$side fragments" build generated/{key_perm.h,s_adj.h,odd_parity.h,ip.inc,fp.inc,p.inc}
    rm -rf "$dir"
    mkdir "$dir"
    timed "$side first build" build
    timed "$side no-op" build
    sleep 1   # a file system may keep times in whole seconds only
    touch "$(generator "$side" paritygen)"
    timed "$side touched rebuild" build
    if ((i == 0)); then
      rm -rf "$dir"
      mkdir "$dir"
      first_execs[$side]=$(execs env PATH="$path" "$make" -C "$dir" -f "${source[$side]}/examples/make/Makefile")
      noop_execs[$side]=$(execs env PATH="$path" "$make" -C "$dir" -f "${source[$side]}/examples/make/Makefile")
    fi
  done
done
report fragments "first build" "no-op" "touched rebuild"
# env itself is one of the calls; it is left out.
for side in old new; do
  echo "$side: execve calls, first build $((first_execs[$side] - 1)), no-op $((noop_execs[$side] - 1))"
done
