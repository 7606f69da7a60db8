#!/usr/bin/env bash
# desgen-fragments of an older desgen and of this tree side by side, against
# the six programs run one after another by a shell into a new folder: the
# six into a new folder, and into a folder whose six are current, each the
# median of <runs>, interleaved, in microseconds: a run takes a few
# milliseconds.  See lib.sh for the arguments.
. "$(dirname "$0")/lib.sh"

six() {
  local bin=$1 dir=$2
  "$bin/schedgen" "$dir/key_perm.h" && "$bin/boxgen" "$dir/s_adj.h" &&
    "$bin/paritygen" "$dir/odd_parity.h" && "$bin/entrygen" "$dir/ip.inc" &&
    "$bin/tailgen" "$dir/fp.inc" && "$bin/mixgen" "$dir/p.inc"
}
for ((i = 0; i < runs; i++)); do
  for side in old new; do
    bin=$work/$side/prefix/bin
    rm -rf "$work/six" "$work/$side/out"
    mkdir "$work/six"
    timed_in 1000 "$side six by a shell" sh -c "$(declare -f six); six '$(dirname "$(generator "$side" schedgen)")' '$work/six'"
    timed_in 1000 "$side empty folder" "$bin/desgen-fragments" "$work/$side/out"
    timed_in 1000 "$side six current" "$bin/desgen-fragments" "$work/$side/out"
  done
done
printf '%-16s %12s %12s\n' step "$old_rev us" "new us"
for step in "six by a shell" "empty folder" "six current"; do
  printf '%-16s %12s %12s\n' "$step" "$(median "old $step")" "$(median "new $step")"
done
for side in old new; do
  printf '%s: empty folder %.2fx, six current %.2fx the six by a shell\n' "$side" \
    "$(awk -v a="$(median "$side empty folder")" -v b="$(median "$side six by a shell")" 'BEGIN { print a / b }')" \
    "$(awk -v a="$(median "$side six current")" -v b="$(median "$side six by a shell")" 'BEGIN { print a / b }')"
done
