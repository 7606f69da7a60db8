#!/usr/bin/env bash
# The Meson example (examples/meson) of an older desgen and of this tree
# side by side, desgen-fragments on PATH: setup, a first build, a build with
# nothing to do, and a build after touching one generator, each the median
# of <runs>.  See lib.sh for the arguments.
. "$(dirname "$0")/lib.sh"

for ((i = 0; i < runs; i++)); do
  for side in old new; do
    dir=$work/$side/out
    export PATH=$work/$side/prefix/bin:/usr/bin:/bin
    rm -rf "$dir"
    timed "$side setup" meson setup "$dir" "${source[$side]}/examples/meson"
    timed "$side first build" meson compile -C "$dir"
    timed "$side no-op" meson compile -C "$dir"
    sleep 1   # a file system may keep times in whole seconds only
    touch "$(generator "$side" paritygen)"
    timed "$side touched rebuild" meson compile -C "$dir"
  done
done
report setup "first build" "no-op" "touched rebuild"
