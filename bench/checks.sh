#!/usr/bin/env bash
# The checks of real builds at an older revision and at this tree's HEAD
# side by side, each in a clone of its own:
#   bench/checks.sh [<scratch folder> [<runs> [<old revision> [<new revision>]]]]
# Each run times, on all processors and on two (taskset -c 0,1),
# `cmake --workflow --preset integration`, and on two the test workflow,
# each in a fresh build folder as in CI, the two sides one after the other
# (which goes first alternates from run to run).  It prints the median wall
# times, and of each side's last integration run on all processors the ten
# longest checks (wall and CPU seconds; the CPU time of every process a
# check waited for) and the time asleep: the seconds of every sleep the
# checks asked for, apart from the fake generators that sleep until they
# are killed.  The scratch folder defaults to build-bench-checks/ in the
# source tree, the runs to 1, the revisions to 94a6793 and HEAD.  Not a
# test: the times depend on the machine and on what else runs on it.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
runs=${2:-1}
declare -A rev=([old]=$(git -C "$src" rev-parse --short "${3:-94a6793}^{commit}")
                [new]=$(git -C "$src" rev-parse --short "${4:-HEAD}^{commit}"))
. "$src/bench/scratch.sh"
take_scratch "${1:-$src/build-bench-checks}"
mkdir "$work/tools"
for side in old new; do
  git clone --quiet "$src" "$work/$side"
  git -C "$work/$side" checkout --quiet -B bench "${rev[$side]}"
done

# On PATH for the checks: a bash that logs "<scratch folder name> <user>
# <system>" (as bash's times gives them, 1m2.345s) of each check it runs
# (CTest starts each as bash <script> ... --scratch <folder>), and a sleep
# that logs what it was asked for.
# Neither stays between a check and its processes: the bash waits for the
# check and adds nothing below it, the sleep execs the real one.
bash_path=$(command -v bash) sleep_path=$(command -v sleep)
cat >"$work/tools/bash" <<EOF
#!$bash_path
[[ -z \${BENCH_CHECK:-} ]] || exec $bash_path "\$@"
export BENCH_CHECK=1
name=
for ((i = 1; i < \$#; i++)); do
  [[ \${!i} != --scratch ]] || { j=\$((i + 1)); name=\${!j##*/}; }
done
[[ -n \$name ]] || exec $bash_path "\$@"
status=0 times=\$(mktemp)
$bash_path "\$@" || status=\$?
# times, not in a subshell: the CPU time of this shell's children.
times >"\$times"
{ read -r _; read -r user system; } <"\$times"
rm -f "\$times"
echo "\$name \$user \$system" >>"\$BENCH_CPU_LOG"
exit \$status
EOF
printf '#!/bin/sh\necho "$1" >>"$BENCH_SLEEP_LOG"\nexec %s "$@"\n' "$sleep_path" >"$work/tools/sleep"
chmod +x "$work/tools/bash" "$work/tools/sleep"

# timed <key> <side> <build folder> <command>...: runs the command in the
# side's clone, its build folder removed first and its output in
# $work/<key>-<side>.log, and adds its wall time to the times of <key>.
declare -A times=()
timed() {
  local key=$1 side=$2 dir=$3 start end
  shift 3
  rm -rf "${work:?}/$side/$dir" "$work/$key-$side".{cpu,sleep}
  start=$(date +%s%N)
  (cd "$work/$side" && PATH=$work/tools:$PATH BENCH_CPU_LOG=$work/$key-$side.cpu \
    BENCH_SLEEP_LOG=$work/$key-$side.sleep "$@") >"$work/$key-$side.log" 2>&1 ||
    { tail -n 40 "$work/$key-$side.log" >&2; echo "failed ($side): $*" >&2; exit 1; }
  end=$(date +%s%N)
  times[$key $side]+=" $(((end - start) / 1000000))"
}

median() {
  printf '%s\n' ${times[$1]} | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
sides=(old new)
for ((run = 0; run < runs; run++)); do
  for side in "${sides[@]}"; do
    timed all "$side" build-integration cmake --workflow --preset integration
  done
  for side in "${sides[@]}"; do
    timed two "$side" build-integration taskset -c 0,1 cmake --workflow --preset integration
  done
  for side in "${sides[@]}"; do
    timed unit-two "$side" build taskset -c 0,1 cmake --workflow --preset test
  done
  sides=("${sides[1]}" "${sides[0]}")
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

printf '\n%-36s %10s %10s %7s   (median of %s runs, seconds)\n' workflow "${rev[old]}" "${rev[new]}" ratio "$runs"
for key in all two unit-two; do
  case $key in
    all) what="integration, all $(nproc) processors" ;;
    two) what="integration, two processors" ;;
    unit-two) what="test, two processors" ;;
  esac
  old=$(median "$key old") new=$(median "$key new")
  printf '%-36s %10s %10s %7s\n' "$what" "$old" "$new" "$(awk -v o="$old" -v n="$new" 'BEGIN { printf "%.2fx", n / o }')"
done

seconds_of='function s(v, a) { split(v, a, "m"); sub("s", "", a[2]); return a[1] * 60 + a[2] }'
for side in old new; do
  printf '\n%s (%s), integration on all processors, the last run:\n' "$side" "${rev[$side]}"
  # CTest's lines "<n>/<total> Test #<n>: <name> ....   Passed   <s> sec".
  sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\1 \2/p' "$work/all-$side.log" |
    sort -k2,2 -rn | head -n 10 |
    while read -r name seconds; do
      cpu=$(awk -v n="$name" "$seconds_of"' $1 == n { printf "%.1f", s($2) + s($3) }' "$work/all-$side.cpu")
      printf '  %-34s %7.1f s, CPU %6s s\n' "$name" "$seconds" "${cpu:-?}"
    done
  awk '$1 < 60 { s += $1; n[$1]++ }
       END { printf "  asleep: %.1f s", s; for (k in n) printf ", %d x sleep %s", n[k], k; print "" }' \
    "$work/all-$side.sleep" 2>/dev/null || echo "  asleep: no sleep"
  awk "$seconds_of"' { c += s($2) + s($3) } END { printf "  CPU of all checks: %.0f s\n", c }' "$work/all-$side.cpu"
done
