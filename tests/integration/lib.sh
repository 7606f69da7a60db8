# Sourced by every integration check (tests/integration/*.sh), which CTest
# runs as
#   bash <check>.sh --source <desgen source> --build <native build>
#        --scratch <folder of its own> [--prefix <install prefix>] [<arg>...]
# It sets the check up (strict mode, the options above, an empty scratch
# folder) and gives it the ways to end: passed (0), fail (1, the reason on
# the last line) or skip (77, naming the missing tool and its Debian
# package).  Any other ending, a failed command among them, is a failure.

set -Eeuo pipefail
# With pipefail, a reader that stops early (grep -q, head) fails the pipe
# whenever the writer is still writing: read the output whole (grep ...
# >/dev/null) or capture it first.
check=$(basename "$0" .sh)

fail() {
  echo "$check: FAILED: $*" >&2
  exit 1
}

skip() {
  echo "$check: SKIPPED: $*"
  exit 77
}

passed() {
  echo "$check: passed${1:+: $1}"
  exit 0
}

# at_exit <command>: runs <command> when the check ends, however it ends.
cleanups=()
at_exit() {
  cleanups+=("$1")
}

# descendants <pid>: the process and every process below it.
descendants() {
  local pid
  echo "$1"
  for pid in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    descendants "$pid"
  done
}

# stop_jobs: kills each background job of the check that still runs, with
# every process below it; given to at_exit by a check that runs jobs, so
# that one that fails while they run leaves none behind.  A job that has
# ended is no longer listed, so no other process that took its number is
# killed.
stop_jobs() {
  local job
  for job in $(jobs -rp); do
    kill $(descendants "$job") 2>/dev/null || true
  done
}

# A command that fails ends the check with the command as its reason; any
# other status of its own is a failure too.
on_exit() {
  local status=$? cleanup
  for cleanup in "${cleanups[@]}"; do
    eval "$cleanup" || true
  done
  if ((status != 0 && status != 1 && status != 77)); then
    echo "$check: FAILED: ended with status $status" >&2
    exit 1
  fi
}
trap on_exit EXIT
trap 'fail "line $LINENO: \"$BASH_COMMAND\" ended with status $?"' ERR

# need <tool> <Debian package>: skips the check when <tool> is not on PATH.
need() {
  command -v "$1" >/dev/null || skip "$1 is missing (Debian package $2)"
}

src='' build='' scratch='' prefix=''
args=()
while (($#)); do
  case $1 in
    --source) src=$(cd "$2" && pwd); shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --prefix) prefix=$2; shift 2 ;;
    --scratch) scratch=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
[[ -n $src && -n $build && -n $scratch ]] || fail "needs --source, --build and --scratch"
# A check that uses the prefix must be given one: an empty one would be the
# machine's own.
if [[ -n $prefix ]]; then
  mkdir -p "$prefix"
  prefix=$(cd "$prefix" && pwd)
fi
uses_prefix() {
  [[ -n $prefix ]] || fail "needs --prefix"
}
# Left in place after the check, for a look at what went wrong.
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)

# The six and their fragments, in their order, from the table that
# desgen-fragments compiles in.
programs=() fragments=()
declare -A fragment_of=()
while read -r program fragment; do
  programs+=("$program") fragments+=("$fragment") fragment_of[$program]=$fragment
done < <(sed -n 's/^DESGEN_GENERATOR(\([a-z0-9_]*\), [A-Z0-9_]*, \([^)]*\))$/\1 \2/p' "$src/support/generators.def")
((${#programs[@]} == 6)) || fail "$src/support/generators.def lists ${#programs[@]} generators, not six"
expected=$src/examples/consumer/expected.txt
# The version of this source tree (docs/install.md): at a release, the
# commit whose NEWS.md starts with the section of project()'s version, that
# version, and in version_date the section's date; between releases, when
# it starts with "## Unreleased", <version>+git<YYYYMMDD>.<7 hex digits> of
# the commit HEAD, or of the commit in cmake/desgenCommit.txt outside git,
# its day in UTC, and no version_date.
version=$(sed -n 's/^project(desgen VERSION \([0-9][0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
version_date=''
# A tree of a check's own with no NEWS.md (docs-checker's) has no version.
top_section=$(grep -m 1 '^## ' "$src/NEWS.md" 2>/dev/null || true)
if [[ $top_section =~ ^"## $version ("([0-9-]+)')'$ ]]; then
  version_date=${BASH_REMATCH[1]}
elif [[ $top_section == '## Unreleased' ]]; then
  if [[ $(git -C "$src" rev-parse --show-toplevel 2>/dev/null) == "$(cd "$src" && pwd -P)" ]]; then
    commit=$(git -C "$src" log -1 --format='%H %ct' HEAD)
  else
    commit=$(grep -E '^[0-9a-f]+ [0-9]+$' "$src/cmake/desgenCommit.txt" || true)
  fi
  if [[ -n $commit ]]; then
    version=$version+git$(TZ=UTC0 date -d "@${commit#* }" +%Y%m%d).${commit:0:7}
  else
    version=$version+unknown
  fi
  unset commit
elif [[ -n $top_section ]]; then
  echo "$check: NEWS.md's top section is \"$top_section\", neither \"## Unreleased\" nor that of $version" >&2
  exit 1
fi
toolchains=$src/cmake/toolchains
# Warnings are errors in the checks, as in the presets, though never in a
# user's build: the C compiler's flags; the settings for every configure
# step of CMake (desgen's code and the consumer's), for the make example,
# for Meson's setup; the flags for the autotools example's configure and the
# warnings of autoreconf.
strict='-Wall -Wextra -Werror'
werror=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON
make_werror="WARNINGS=$strict"
meson_werror=-Dwerror=true
autotools_cflags='-Werror -g -O2'
autoreconf_werror=--warnings=all,error

# quiet <command>...: runs the command with its output in a log, shown only
# when it fails, which fails the check.
quiet() {
  if ! "$@" >"$scratch/quiet.log" 2>&1; then
    cat "$scratch/quiet.log" >&2
    fail "$*"
  fi
}

# prints_expected <what> <command>...: the command must print exactly what
# the example consumer expects.
prints_expected() {
  local what=$1
  shift
  "$@" | diff -u "$expected" - || fail "$what printed other lines than $expected"
}

# joined <file>: the file's text on one line, runs of blanks and line breaks
# made one blank, as CMake's wrapped messages are read.
joined() {
  tr -s ' \n' '  ' <"$1"
}

# fragment_files <dir>: for each fragment in <dir>, its name, inode and
# time stamp, a line each, which a file written again changes.
fragment_files() {
  local name
  for name in "${fragments[@]}"; do
    printf '%s %s\n' "$name" "$(stat -c '%i %.9Y' "$1/$name" 2>/dev/null || echo missing)"
  done
}

# written_since <dir> <fragment_files output>: the fragments of <dir> that
# are not the files they were then, by name.
written_since() {
  local name line changed=()
  for name in "${fragments[@]}"; do
    line=$(grep "^$name " <<<"$2") || line="$name missing"
    [[ $(fragment_files "$1" | grep "^$name ") == "$line" ]] || changed+=("$name")
  done
  echo "${changed[*]}"
}

# must_fail <command>...: the command must fail; its output is in
# $scratch/fails.log.
must_fail() {
  if "$@" >"$scratch/fails.log" 2>&1; then
    cat "$scratch/fails.log" >&2
    fail "$* was accepted"
  fi
}

# fails_with <text> <command>...: the command must fail, and its output,
# joined, must hold <text>.
fails_with() {
  local text=$1
  shift
  must_fail "$@"
  joined "$scratch/fails.log" | grep -F -- "$text" >/dev/null ||
    { cat "$scratch/fails.log" >&2; fail "$* did not say: $text"; }
}

# desgen_messages <file>: each message in <file> that starts with
# "desgen:", on a line of its own: the line and the indented lines under it
# that go on with it, as CMake wraps and indents a message (up to a blank
# line or one that is not indented), runs of blanks made one.
desgen_messages() {
  awk '/^ *desgen: / { if (m != "") print m; m = $0; next }
       m != "" && /^  +[^ ]/ { m = m " " $0; next }
       m != "" { print m; m = "" }
       END { if (m != "") print m }' "$1" | tr -s ' ' | sed 's/^ //'
}

# fails_saying <message> <command>...: the command must fail, and one of
# the messages of its output (see desgen_messages) must be <message>, whole,
# nothing before it on its line and nothing after it.
fails_saying() {
  local message=$1
  shift
  must_fail "$@"
  desgen_messages "$scratch/fails.log" | grep -xF -- "$(tr -s ' ' <<<"$message")" >/dev/null ||
    { cat "$scratch/fails.log" >&2; fail "$* did not say, as a whole message: $message"; }
}

# no_leftovers <folder> [<after what>]: no temporary file (a name ending in
# .tmp, hidden or not) is left in <folder>.
no_leftovers() {
  local left
  left=$(cd "$1" && find . -maxdepth 1 -name '*.tmp' -printf '%f ')
  [[ -z $left ]] || fail "${2:+$2: }left in $1: $left"
}

# relation_names: the package names of a Debian relation field's text on
# standard input (Depends, Build-Depends), one a line: every alternative,
# without versions, architectures and profiles.
relation_names() {
  sed -e 's/([^)]*)//g' -e 's/<[^>]*>//g' -e 's/\[[^]]*\]//g' | tr ',|' '\n\n' | tr -d ' \t' | sed '/^$/d'
}

# packages_bin <folder> <package>...: makes <folder> a PATH of a machine
# with only the essential packages and the named ones (all alternatives,
# every provider of a virtual one) installed, with what they depend on: it
# links their programs in /bin, /sbin, /usr/bin and /usr/sbin, and each
# alternative there that leads to one of them in place of the program of
# its name.  The packages, by installed name, are listed in
# <folder>.packages, their programs in <folder>.programs.
packages_bin() {
  local dir=$1 program i
  shift
  dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Essential}\t${Pre-Depends}, ${Depends}\t${Provides}\t${binary:Package}\n' |
    awk -F '\t' -v start="$*" '
      $1 ~ /^ii/ {
        # Each architecture installed, as dpkg-query -L takes the name.
        installed[$2] = installed[$2] " " $6; depends[$2] = depends[$2] ", " $4
        if ($3 == "yes") queue[++n] = $2
        k = split($5, provided, /, */)
        for (i = 1; i <= k; i++) { v = provided[i]; sub(/ .*/, "", v); providers[v] = providers[v] " " $2 }
      }
      END {
        k = split(start, names, " ")
        for (i = 1; i <= k; i++) queue[++n] = names[i]
        for (h = 1; h <= n; h++) {
          name = queue[h]; sub(/:.*/, "", name)
          if (name == "" || name in seen) continue
          seen[name] = 1
          if (name in installed) {
            print substr(installed[name], 2)
            k = split(depends[name], names, /[,|]/)
            for (i = 1; i <= k; i++) { d = names[i]; gsub(/^ +| *\(.*/, "", d); queue[++n] = d }
          }
          k = split(providers[name], names, " ")
          for (i = 1; i <= k; i++) queue[++n] = names[i]
        }
      }' >"$dir.packages"
  mkdir "$dir"
  tr ' ' '\n' <"$dir.packages" | xargs dpkg-query -L | grep -E '^(/usr)?/s?bin/[^/]+$' | sort -u >"$dir.programs"
  local -A by_name=() of_machine=()
  while read -r program; do
    of_machine[$program]=1
    [[ ! -f $program || ! -x $program ]] || by_name[${program##*/}]=$program
  done <"$dir.programs"
  local links=() leads_to=()
  mapfile -t links < <(find /usr/bin /usr/sbin -maxdepth 1 -lname '/etc/alternatives/*' | LC_ALL=C sort)
  if ((${#links[@]})); then
    mapfile -t leads_to < <(readlink -m -- "${links[@]}")
    for i in "${!links[@]}"; do
      [[ -z ${of_machine[${leads_to[i]}]:-} ]] || by_name[${links[i]##*/}]=${links[i]}
    done
  fi
  ln -s -t "$dir" -- "${by_name[@]}"
}

# offline <command>...: runs the command with no network, in a network
# namespace of its own whose only device, the loopback, is down.  Anyone but
# root needs a user namespace for it, where they keep their own user id, so
# that the tests that need root skip as they do outside it.
offline() {
  if ((EUID == 0)); then
    unshare --net -- "$@"
  else
    unshare --map-current-user --net -- "$@"
  fi
}

# test_results <JUnit file of CTest>: "<status> <test name>" for each test,
# sorted; the status is "run" for a test that passed.
test_results() {
  sed -n 's/.*<testcase name="\([^"]*\)".*status="\([^"]*\)".*/\2 \1/p' "$1" | LC_ALL=C sort
}

# package_dir: the folder of the installed CMake package in the prefix, for
# desgen_DIR.
package_dir() {
  local config
  config=$(find "$prefix" -name desgenConfig.cmake -print -quit)
  [[ -n $config ]] || fail "no desgenConfig.cmake in $prefix"
  dirname "$config"
}

# with_copied_programs [pkg-config]: copies the installed programs
# (desgen-fragments and the six), desgen.pc, the digests of the fragments,
# the table of the six and the program headers into $scratch/bin,
# $scratch/libexec/desgen, $scratch/share/pkgconfig and $scratch/share/desgen,
# as the install lays them out, so that touching them leaves the prefix as
# it was, and puts desgen-fragments first on PATH.
# pkg-config then knows no desgen.  With pkg-config, the copied desgen.pc
# goes on PKG_CONFIG_PATH instead, and on PATH programs of the seven's names
# that fail when run.
with_copied_programs() {
  local name from
  mkdir -p "$scratch/bin" "$scratch/libexec/desgen" "$scratch/share/pkgconfig" "$scratch/share/desgen" \
    "$scratch/decoys"
  for name in "${programs[@]}" desgen-fragments; do
    from=libexec/desgen
    [[ $name != desgen-fragments ]] || from=bin
    [[ -x $prefix/$from/$name ]] || fail "$prefix/$from/$name is missing"
    cp -p "$prefix/$from/$name" "$scratch/$from/"
    printf '#!/bin/sh\necho "$0: the program on PATH ran, not the one of pkg-config" >&2\nexit 1\n' \
      >"$scratch/decoys/$name"
    chmod +x "$scratch/decoys/$name"
  done
  cp -p "$prefix/share/pkgconfig/desgen.pc" "$scratch/share/pkgconfig/"
  cp -p "$prefix/share/desgen/"{fragments.sha256,generators.def,program_headers.def} "$scratch/share/desgen/"
  if [[ ${1:-} == pkg-config ]]; then
    export PKG_CONFIG_PATH=$scratch/share/pkgconfig PATH=$scratch/decoys:$PATH
  else
    unset PKG_CONFIG_PATH
    export PKG_CONFIG_LIBDIR=$scratch/decoys PATH=$scratch/bin:$PATH
  fi
}

# with_target_pkg_config <triplet>: puts on PATH <triplet>-pkg-config, a
# pkg-config for the target as a cross toolchain has one, which searches
# only the target's own folder, $scratch/target/pkgconfig, and there finds
# a desgen for the target whose programs and command do not exist here: a
# build that takes the generators from it fails.
with_target_pkg_config() {
  local dir=$scratch/target name
  mkdir -p "$dir/bin" "$dir/pkgconfig"
  {
    echo "prefix=$dir/not-installed"
    for name in "${programs[@]}"; do
      echo "$name=\${prefix}/libexec/desgen/$name"
    done
    echo "fragments=\${prefix}/bin/desgen-fragments"
    echo "digests=\${prefix}/share/desgen/fragments.sha256"
    echo "generators=\${prefix}/share/desgen/generators.def"
    printf '\nName: desgen\nDescription: desgen built for %s\nVersion: 1.0.0\n' "$1"
  } >"$dir/pkgconfig/desgen.pc"
  printf '#!/bin/sh\nPKG_CONFIG_LIBDIR=%s PKG_CONFIG_PATH= exec %s "$@"\n' \
    "$dir/pkgconfig" "$(command -v pkg-config)" >"$dir/bin/$1-pkg-config"
  chmod +x "$dir/bin/$1-pkg-config"
  export PATH=$dir/bin:$PATH
}

# copy_source <folder>: a copy of the source tree in <folder>, which must
# exist, without its build folders and .git, and with the commit HEAD in
# cmake/desgenCommit.txt, as git archive writes it, so that the copy has
# the tree's version.
copy_source() {
  tar -C "$src" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$1" -xf -
  git -C "$src" archive HEAD cmake/desgenCommit.txt | tar -C "$1" -xf -
}

# examples_listing: every path under the source tree's examples/, to show
# that a build left it alone.
examples_listing() {
  (cd "$src/examples" && find . | LC_ALL=C sort)
}

# newer_stamps: waits until a file written now gets a later time stamp than
# one written when it was called, so that a file changed after it is newer,
# to the nanosecond, than everything written before it: make and Ninja see
# a change only then.  That is a few milliseconds where time stamps move in
# clock ticks, a second where they are whole seconds.  The two files are in
# the scratch folder, on the file system of the check's own files.
newer_stamps() {
  local mark=$scratch/stamp-mark probe=$scratch/stamp-probe tries=0
  : >"$mark"
  : >"$probe"
  until [[ $probe -nt $mark ]]; do
    ((++tries < 3000)) || fail "the time stamps of $scratch did not move"
    sleep 0.001
    : >"$probe"
  done
}

# check_rebuilds <fragment folder> <consumer folder> <program to touch>
#   <line the build prints when desgen-fragments runs> <command that builds>...
# For the make, Meson and autotools examples, built once already with the
# programs of with_copied_programs: the consumer prints what it expects; a
# second build writes nothing; touching one program, the digests or the
# command runs the command once, and every fragment keeps its bytes and its
# time stamp, so nothing is compiled again; a fragment deleted by hand is
# made again, and only what includes it is compiled again.
check_rebuilds() {
  local gen=$1 out=$2 touched=$3 ran=$4 what runs name
  shift 4
  stamps() {
    local name
    for name in "${fragments[@]}"; do
      printf '%s %s\n' "$name" "$(stat -c %y "$gen/$name")"
    done
    printf 'consumer %s\n' "$(stat -c %y "$out/consumer")"
  }
  # built <what>: a build that runs the command once and leaves the
  # fragments as those of the native build.
  built() {
    quiet "$@"
    runs=$(grep -cF -- "$ran" "$scratch/quiet.log" || true)
    ((runs == 1)) || { cat "$scratch/quiet.log" >&2; fail "$what: desgen-fragments ran $runs times"; }
    for name in "${fragments[@]}"; do
      cmp -s "$gen/$name" "$build/generated/$name" || fail "$what: $name is not the native build's"
    done
  }
  prints_expected "the consumer" "$out/consumer"

  stamps >"$scratch/before"
  quiet "$@"
  stamps >"$scratch/after"
  if ! cmp -s "$scratch/before" "$scratch/after"; then
    diff "$scratch/before" "$scratch/after" >&2 || true
    fail "a second build wrote files again"
  fi

  for what in "$scratch/libexec/desgen/$touched" "$scratch/share/desgen/fragments.sha256" \
      "$scratch/bin/desgen-fragments"; do
    newer_stamps
    touch "$what"
    what="after touching $what"
    built "$@"
    stamps >"$scratch/after"
    if ! cmp -s "$scratch/before" "$scratch/after"; then
      diff "$scratch/before" "$scratch/after" >&2 || true
      fail "$what, files were written again"
    fi
  done

  newer_stamps
  rm "$gen/${fragment_of[$touched]}"
  what="after deleting ${fragment_of[$touched]}"
  built "$@"
  stamps >"$scratch/after"
  local changed
  changed=$({ diff "$scratch/before" "$scratch/after" || true; } | sed -n 's/^> \([^ ]*\) .*/\1/p' | tr '\n' ' ')
  [[ $changed == "${fragment_of[$touched]} consumer " ]] ||
    fail "$what, written again: ${changed:-nothing}; expected ${fragment_of[$touched]} and the consumer"
  prints_expected "the rebuilt consumer" "$out/consumer"
}

# runs <status> <line> <command>...: the command ends with <status>, and
# its standard error is <line> exactly ("" for nothing); $case names the
# case in the failure.
runs() {
  local want=$1 line=$2 status=0
  shift 2
  "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
  if ((status != want)) || [[ $(cat "$scratch/err") != "$line" ]]; then
    cat "$scratch/err" >&2
    fail "$case: $* ended with status $status (not $want) or did not say: $line"
  fi
}

# fake <file> [<line>...]: a generator of the check's own, a script that
# answers as one with no arguments; its other lines given as arguments or
# on standard input.
fake() {
  local file=$1
  shift
  {
    echo '#!/bin/sh'
    echo '[ $# -eq 0 ] && { echo "usage: $0 [-debug] filename" >&2; exit 1; }'
    if (($#)); then printf '%s\n' "$@"; else cat; fi
  } >"$file"
  chmod 755 "$file"
}

# check_runs <what> <line the build prints when desgen-fragments runs>
#   <command that builds>...: the build runs the command once.
check_runs() {
  local what=$1 ran=$2 runs
  shift 2
  quiet "$@"
  runs=$(grep -cF -- "$ran" "$scratch/quiet.log" || true)
  ((runs == 1)) || { cat "$scratch/quiet.log" >&2; fail "$what: desgen-fragments ran $runs times"; }
}

# check_listed <command that lists> <line the build prints when
#   desgen-fragments runs> <command that builds>...
# For the make and Meson examples, built with the programs of
# with_copied_programs: the files that the build knows the last run of
# desgen-fragments read, one a line from <command that lists>, are the six,
# the digests and the command; touching each in turn runs the command once.
check_listed() {
  local lister=$1 ran=$2 file
  shift 2
  "$lister" >"$scratch/listed.raw" || fail "$lister listed nothing"
  xargs -d '\n' realpath -ms -- <"$scratch/listed.raw" | LC_ALL=C sort >"$scratch/listed"
  for file in "${programs[@]/#/$scratch/libexec/desgen/}" "$scratch/bin/desgen-fragments" \
    "$scratch/share/desgen/fragments.sha256"; do
    realpath -ms -- "$file"
  done | LC_ALL=C sort >"$scratch/listed-wanted"
  diff -u "$scratch/listed-wanted" "$scratch/listed" >&2 ||
    fail "the files listed for the last run of desgen-fragments are not the ones it read"
  while IFS= read -r file; do
    newer_stamps
    touch "$file"
    check_runs "after touching $file" "$ran" "$@"
  done <"$scratch/listed.raw"
}

