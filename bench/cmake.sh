#!/usr/bin/env bash
# The CMake example consumer (examples/consumer) of an older desgen and of
# this tree side by side, against the installed package, with Ninja and
# with Unix Makefiles: configure, a first build, a build with nothing to
# do, and a build after touching one generator, each the median of <runs>.
# See lib.sh for the arguments.
. "$(dirname "$0")/lib.sh"

steps=()
for generator in Ninja 'Unix Makefiles'; do
  g=${generator%% *}
  steps+=("$g configure" "$g first build" "$g no-op" "$g touched rebuild")
done
for ((i = 0; i < runs; i++)); do
  for generator in Ninja 'Unix Makefiles'; do
    g=${generator%% *}
    for side in old new; do
      dir=$work/$side/out
      rm -rf "$dir"
      timed "$side $g configure" cmake -S "${source[$side]}/examples/consumer" -B "$dir" \
        -G "$generator" -DCMAKE_PREFIX_PATH="$work/$side/prefix"
      timed "$side $g first build" cmake --build "$dir"
      timed "$side $g no-op" cmake --build "$dir"
      sleep 1   # a file system may keep times in whole seconds only
      touch "$(generator "$side" paritygen)"
      timed "$side $g touched rebuild" cmake --build "$dir"
    done
  done
done
report "${steps[@]}"
