# Sourced by the route benchmarks (bench/<route>.sh): desgen at an older
# revision and this source tree, each installed into a prefix of its own,
# and the timing of one step.  Not tests: the times depend on the machine.
#   bench/<route>.sh [<scratch folder> [<runs> [<old revision>]]]
# The scratch folder defaults to build-bench-<route>/ in the source tree,
# the runs to 11, the old revision to 768a161 (before the builds checked
# the fragments).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
route=$(basename "$0" .sh)
runs=${2:-11}
old_rev=${3:-768a161}
. "$src/bench/scratch.sh"
take_scratch "${1:-$src/build-bench-$route}"

# install <name> <source folder>: builds and installs desgen into
# $work/<name>/prefix.
install() {
  cmake -S "$2" -B "$work/$1/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work/$1/build" >/dev/null
  cmake --install "$work/$1/build" --prefix "$work/$1/prefix" >/dev/null
}
git -C "$src" archive --prefix=src/ "$old_rev" | tar -x -C "$work" --one-top-level=old
install old "$work/old/src"
# Both sides compile the same consumer, this tree's.
cp "$src/examples/consumer/main.c" "$work/old/src/examples/consumer/main.c"
install new "$src"
# generator <side> <name>: the path of the side's installed program
# <name>, in libexec/desgen/ or, where a revision put the six there, bin/.
generator() {
  if [[ -e $work/$1/prefix/libexec/desgen/$2 ]]; then
    echo "$work/$1/prefix/libexec/desgen/$2"
  else
    echo "$work/$1/prefix/bin/$2"
  fi
}
# The source folder of each side, for its examples; pkg-config knows no
# desgen, so that both sides take the programs from PATH.
unset PKG_CONFIG_PATH
declare -A source=([old]=$work/old/src [new]=$src)

# timed_in <nanoseconds a unit> <key> <command>...: runs the command, its
# output in $work/log, and adds its time in that unit to the times of <key>.
declare -A times=()
timed_in() {
  local unit=$1 key=$2 start end
  shift 2
  start=$(date +%s%N)
  "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; echo "failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  times[$key]+=" $(((end - start) / unit))"
}
# timed <key> <command>...: the same, in milliseconds.
timed() { timed_in 1000000 "$@"; }

# median <key>: the median of its times.
median() {
  printf '%s\n' ${times[$1]} | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

# execs <command>...: how many execve calls the command makes, failed PATH
# lookups included.
execs() {
  strace -f -e trace=execve -o "$work/trace" "$@" >/dev/null 2>&1
  grep -c 'execve(' "$work/trace"
}

# report <step>...: for each step a line with the medians of old and new
# and their ratio.
report() {
  local step old new
  printf '%-22s %10s %10s %7s   (%s runs, %s against this tree)\n' step "$old_rev ms" "new ms" ratio "$runs" "$old_rev"
  for step in "$@"; do
    old=$(median "old $step")
    new=$(median "new $step")
    printf '%-22s %10s %10s %7s\n' "$step" "$old" "$new" \
      "$(awk -v o="$old" -v n="$new" 'BEGIN { printf "%.2fx", o ? n / o : 0 }')"
  done
}
