#!/usr/bin/env bash
# Each test preset writes its JUnit report into its own build folder, the
# one .ci/run reads, even when CTest runs before any configure step: in a
# copy of the source tree with no build folder, `ctest --preset <name>`
# leaves junit.xml in that preset's build folder and nowhere else, none in
# the source tree's top.
. "$(dirname "$0")/lib.sh"

tree=$scratch/tree
mkdir "$tree"
copy_source "$tree"
cd "$tree"

# <preset> <build folder> <arguments of ctest>: -N lists the tests and
# writes the report as a run does; a run that finds no test, as one before
# the configure step, fails and writes it too.
runs=(
  'test build -N'
  'sanitize build-sanitize -N'
  'clang build-clang -N'
  'integration build-integration -N'
  'integration build-integration -L cross'
)
for run in "${runs[@]}"; do
  read -r preset dir ctest_args <<<"$run"
  rm -rf build build-*
  # shellcheck disable=SC2086 # the arguments of ctest, split as listed
  ctest --preset "$preset" $ctest_args >"$scratch/ctest.log" 2>&1 || true
  reports=$(find . -name junit.xml -printf '%P ')
  reports=${reports% }
  [[ $reports == "$dir/junit.xml" ]] || {
    cat "$scratch/ctest.log" >&2
    fail "ctest --preset $preset $ctest_args before a configure step wrote ${reports:-no report}; expected $dir/junit.xml only"
  }
  grep -F '<testsuite' "$dir/junit.xml" >/dev/null || fail "$dir/junit.xml of the preset $preset is no JUnit report"
done
passed
