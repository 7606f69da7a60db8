#!/usr/bin/env bash
# Faults in what a build runs and keeps, one route at a time:
#   fragments.sh ... ninja|makefiles|cross-ninja|cross-makefiles|make|meson|autotools [<fault>...]
# CMake against a copy of the installed package (natively) or with desgen's
# sources as a subdirectory (cross for aarch64, the generators coming from
# the nested build in host-tools/), the make, Meson and autotools examples
# against a copy of the installed prefix (autotools finding desgen-fragments
# through its desgen.pc).
# After a good build, each fault in turn:
#   wrong    a generator that writes a wrong fragment and exits 0
#   half     one that writes half a fragment and fails
#   killed   one that writes half and is killed with the whole build, every
#            process by its id
#   older    an older program, with its old time stamp, writing other bytes
#   empty    an empty file in a generator's place; where the route has a
#            configure step, it refuses the file and says what it is, and
#            desgen-fragments refuses it at build time
#   silent   a generator that writes nothing and exits 0
#   refused  the configure step (CMake, autotools) or desgen-fragments
#            (make, Meson) refuses, saying what it is, a file that is no
#            program and a script that gives no usage line; CMake also an
#            empty desgen-fragments and one that does not answer --probe
#   digests  (make, Meson, autotools) a digests file with no line for
#            ip.inc, and a generator that writes garbage there
#   user-digests (make, Meson, autotools) the user's own DIGESTS without a
#            line for ip.inc, and a generator that writes garbage there
#   status   a generator that writes the right bytes and then exits 3
#   blocked  (CMake, make, Meson, autotools) a fragment that cannot be
#            written: a folder in its place
#   signals  desgen-fragments sent SIGHUP, SIGINT and SIGTERM while a
#            generator runs, which stops too
#   stamp    (CMake) the stamp of the step that writes the fragments
#            deleted: nothing is written; then with one fragment deleted
#            too: only that one is written
#   host-*   (cross) host-tools/ partly and wholly deleted, a host program
#            half written as a killed link leaves it
# No build ends with status 0 and a wrong fragment, and a build that fails
# leaves the fragments as they were and no .*.tmp file or folder beside
# them.  Once the fault is removed (the good program put back with its old
# time stamp), one more build ends with
# status 0 and fragments byte for byte those of the native build.
. "$(dirname "$0")/lib.sh"

route=${args[0]}
out=$scratch/build
# copy_prefix: a copy of the installed prefix whose programs the faults
# replace; bin is the folder of its six, front that of its desgen-fragments.
copy_prefix() {
  uses_prefix
  cp -a "$prefix" "$scratch/prefix"
  bin=$scratch/prefix/libexec/desgen front=$scratch/prefix/bin
}
stamp=''
# The routes where even a build killed outright leaves no temporary beside
# the fragments.
leftovers=''
configure() { :; }
case $route in
  ninja|makefiles|cross-ninja|cross-makefiles)
    case $route in *ninja) generator=Ninja ;; *) generator='Unix Makefiles' ;; esac
    gen_dir=$out/des_fragments
    stamp=$out/CMakeFiles/des_fragments.stamp
    leftovers=yes
    if [[ $route == cross-* ]]; then
      need aarch64-linux-gnu-gcc gcc-aarch64-linux-gnu
      from=(-DCMAKE_TOOLCHAIN_FILE="$toolchains/aarch64-linux-gnu.cmake" -DDESGEN_SOURCE_DIR="$src")
      bin=$out/desgen/host-tools/bin front=$out/desgen/host-tools/bin
    else
      copy_prefix
      from=(-DCMAKE_PREFIX_PATH="$scratch/prefix")
    fi
    configure() {
      cmake -S "$src/examples/consumer" -B "$out" -G "$generator" -DCMAKE_C_FLAGS="$strict" "$werror" "${from[@]}"
    }
    build_it() { cmake --build "$out"; } ;;
  make)
    need make make
    copy_prefix
    export PATH=$front:$PATH
    # The six as desgen-fragments finds them, from its own folder.
    named=$front/../libexec/desgen
    gen_dir=$out/generated
    mkdir -p "$out"
    build_it() { make -C "$out" -f "$src/examples/make/Makefile" "$make_werror"; } ;;
  meson)
    need meson meson
    copy_prefix
    export PATH=$front:$PATH
    named=$front/../libexec/desgen
    gen_dir=$out
    configure() { meson setup "$meson_werror" "$1" "$src/examples/meson"; }
    build_it() { meson compile -C "$out"; } ;;
  autotools)
    need autoreconf autoconf
    need automake automake
    need pkg-config pkgconf
    need make make
    copy_prefix
    export PKG_CONFIG_PATH=$scratch/prefix/share/pkgconfig
    # autoreconf writes into the source folder.
    cp -R "$src/examples" "$scratch/examples"
    out=$scratch/examples/autotools
    gen_dir=$out/generated
    # desgen-fragments as desgen.pc names it, and the six as it finds them
    # from there.
    front=$scratch/prefix/share/pkgconfig/../../bin
    named=$front/../libexec/desgen
    ACLOCAL_PATH=$prefix/share/aclocal quiet autoreconf -fi "$autoreconf_werror" "$out"
    configure() { (cd "$out" && ./configure CFLAGS="$autotools_cflags"); }
    # The make variable, which configure set, given again when the fault
    # sets DIGESTS.
    build_it() { make -C "$out" ${DIGESTS:+DIGESTS="$DIGESTS"}; } ;;
  *) fail "no route $route" ;;
esac

# The programs' folder as the build names them in its messages.
named=${named:-$bin}
# The digests, as desgen-fragments names them.
digests=${front:-}/../share/desgen/fragments.sha256

# wrong_fragments [missing]: the fragments that are there and not the native
# build's, byte for byte; with "missing", also those that are not there.
wrong_fragments() {
  local name
  for name in "${fragments[@]}"; do
    if [[ -e $gen_dir/$name || $# -gt 0 ]]; then
      cmp -s "$gen_dir/$name" "$build/generated/$name" || printf '%s ' "$name"
    fi
  done
}

# builds_well <what>: a build that ends with status 0 and the good fragments
# (and, natively, a consumer that prints what it expects).
builds_well() {
  quiet build_it
  [[ -z $(wrong_fragments missing) ]] ||
    fail "$1: status 0 with these wrong fragments: $(wrong_fragments missing)"
  if [[ $route != cross-* ]]; then
    prints_expected "the consumer ($1)" "$out/consumer"
  fi
}

# faulty_build <fault>: a build with the fault in place, its output in
# $scratch/fault.log and its status in $status.  With status 0 every
# fragment is right; otherwise each is right or still missing.
faulty_build() {
  status=0
  build_it >"$scratch/fault.log" 2>&1 || status=$?
  local wrong
  if ((status == 0)); then
    wrong=$(wrong_fragments missing)
  else
    wrong=$(wrong_fragments)
  fi
  if [[ -n $wrong ]]; then
    cat "$scratch/fault.log" >&2
    fail "$1: the build ended with status $status and these wrong fragments: $wrong"
  fi
  no_leftovers "$gen_dir" "$1"
}

# says <fault> <line>: the faulty build failed and its output holds <line>,
# a whole line.
says() {
  if ((status == 0)) || ! grep -qxF -- "$2" "$scratch/fault.log"; then
    cat "$scratch/fault.log" >&2
    fail "$1: the build (status $status) did not stop with: $2"
  fi
}

# plant <program> <shell lines>: puts a script in the generator's place; with
# no arguments it answers as a generator does.
plant() {
  local program=$1
  shift
  {
    echo '#!/bin/sh'
    echo '[ $# -eq 0 ] && { echo "usage: $0 [-debug] filename" >&2; exit 1; }'
    printf '%s\n' "$@"
  } >"$bin/$program"
  chmod 755 "$bin/$program"
}

# refused_at_setup <sentence> <command>...: the command fails saying
# <sentence>, what the program is.  CMake's configure step says it as a
# whole message, the sentence and then the fix for a package of another
# machine, and nothing else (not the fix that desgen-fragments gives a user
# of its options); the other routes' output holds it.
refused_at_setup() {
  case $route in
    ninja|makefiles)
      fails_saying "$1  Point desgen_DIR at the share/cmake/desgen folder of a desgen installed for this machine." "${@:2}" ;;
    *) fails_with "$@" ;;
  esac
}

# put_back <program>: the good program again, with its old time stamp.
put_back() {
  if [[ $1 == desgen-fragments ]]; then
    cp -p "$scratch/good-front/$1" "$front/$1"
  else
    cp -p "$scratch/good-bin/$1" "$bin/$1"
  fi
}

# killed_build <marker>: starts the build, waits until <marker> exists (the
# fake generator is then half way), and kills every process of the build:
# all are stopped first, so that none sees another die, then killed.
killed_build() {
  build_it >"$scratch/fault.log" 2>&1 &
  local build_pid=$! tries=0 pids=() more
  until [[ -e $1 ]]; do
    ((++tries < 600)) || fail "killed: the fake generator did not start"
    sleep 0.1
  done
  while :; do
    mapfile -t more < <(descendants "$build_pid")
    kill -STOP "${more[@]}" 2>/dev/null || true
    [[ ${#more[@]} -ne ${#pids[@]} ]] || break
    pids=("${more[@]}")
  done
  kill -KILL "${pids[@]}"
  wait "$build_pid" 2>/dev/null || true
  # Gone, not only dead: what the next build sees of them.
  tries=0
  while kill -0 "${pids[@]}" 2>/dev/null; do
    ((++tries < 300)) || fail "killed: the killed processes stay"
    sleep 0.1
  done
}

# signalled_build <marker> <signal>: starts the build, waits until <marker>
# exists (the fake generator then runs), sends <signal> to desgen-fragments
# alone, and waits until the build and every process it had are gone.
signalled_build() {
  build_it >"$scratch/fault.log" 2>&1 &
  local build_pid=$! tries=0 pids=() pid argv=() command=''
  until [[ -e $1 ]]; do
    ((++tries < 600)) || fail "signals: the fake generator did not start"
    sleep 0.1
  done
  mapfile -t pids < <(descendants "$build_pid")
  for pid in "${pids[@]}"; do
    mapfile -d '' argv <"/proc/$pid/cmdline" 2>/dev/null || continue
    [[ ${argv[0]:-} != */desgen-fragments ]] || command=$pid
  done
  [[ -n $command ]] || fail "signals: no desgen-fragments among the build's processes"
  kill -s "$2" "$command"
  status=0
  wait "$build_pid" || status=$?
  tries=0
  while kill -0 "${pids[@]}" 2>/dev/null; do
    ((++tries < 300)) || fail "signals: SIG$2 left processes of the build running"
    sleep 0.1
  done
}

good=$build/generated
want_of() { sed -n "s/^\([0-9a-f]*\)  $1\$/\1/p" "$src/cmake/fragments.sha256"; }

if [[ $route == meson ]]; then
  quiet configure "$out"
else
  quiet configure
fi
builds_well "the first build"
cp -a "$bin" "$scratch/good-bin"
cp -a "$front" "$scratch/good-front"

faults=(wrong half killed older empty silent)
case $route in
  make|meson|autotools) faults+=(refused digests user-digests status blocked signals) ;;
  cross-*) faults+=(status signals stamp blocked host-cache host-files host-all host-half) ;;
  *) faults+=(refused status signals stamp blocked) ;;
esac
# Some of them only, when named after the route.
if ((${#args[@]} > 1)); then
  faults=("${args[@]:1}")
fi

for fault in "${faults[@]}"; do
  newer_stamps
  case $fault in
    wrong)
      plant entrygen "sed 1s/generated/written/ '$good/ip.inc' >\"\$1\""
      faulty_build "$fault"
      got=$(sed 1s/generated/written/ "$good/ip.inc" | sha256sum | cut -c1-64)
      says "$fault" "desgen: ip.inc written by $named/entrygen differs from the known fragment (sha256 $got, expected $(want_of ip.inc))"
      put_back entrygen ;;
    half)
      plant boxgen "head -c 1000 '$good/s_adj.h' >\"\$1\"" 'exit 1'
      faulty_build "$fault"
      ((status != 0)) || fail "$fault: a generator that failed gave a build of status 0"
      put_back boxgen ;;
    killed)
      plant schedgen "head -c 1000 '$good/key_perm.h' >\"\$1\"" ": >'$scratch/started'" 'exec sleep 600'
      killed_build "$scratch/started"
      [[ -z $(wrong_fragments) ]] || fail "$fault: the kill left these wrong fragments: $(wrong_fragments)"
      [[ -z $leftovers ]] || no_leftovers "$gen_dir" "$fault"
      put_back schedgen
      # The staging folder of desgen-fragments, killed outright, stays until
      # it runs again, made to by a missing fragment.
      case $route in
        make|meson|autotools) rm "$gen_dir/key_perm.h" ;;
      esac ;;
    older)
      # Older than every file of the build, it runs only where its fragment
      # is gone (as after a clean).
      plant mixgen "sed 1s/generated/written/ '$good/p.inc' >\"\$1\""
      touch -d '2001-01-01 00:00' "$bin/mixgen"
      faulty_build "$fault, the fragment there"
      ((status == 0)) || { cat "$scratch/fault.log" >&2; fail "$fault: a build that had nothing to do failed"; }
      rm -f "$gen_dir/p.inc"
      faulty_build "$fault"
      got=$(sed 1s/generated/written/ "$good/p.inc" | sha256sum | cut -c1-64)
      says "$fault" "desgen: p.inc written by $named/mixgen differs from the known fragment (sha256 $got, expected $(want_of p.inc))"
      put_back mixgen ;;
    empty)
      : >"$bin/paritygen"
      chmod 755 "$bin/paritygen"
      faulty_build "$fault"
      case $route in
        make|meson|autotools)
          says "$fault" "desgen: the generator $named/paritygen is an empty file, not a program.  Install a desgen built for this machine, or set PARITYGEN to a generator that runs here." ;;
        *)
          # CMake names the generators on the command line.
          says "$fault" "desgen: the generator $named/paritygen is an empty file, not a program.  Install a desgen built for this machine, or give --paritygen= a generator that runs here." ;;
      esac
      case $route in
        ninja|makefiles|autotools)
          refused_at_setup "desgen: the generator $named/paritygen is an empty file, not a program." configure
          put_back paritygen ;;
        cross-*)
          # The nested build's own program is built again.
          quiet configure ;;
        *)
          put_back paritygen ;;
      esac ;;
    silent)
      plant tailgen 'exit 0'
      faulty_build "$fault"
      says "$fault" "desgen: $named/tailgen wrote no fp.inc"
      put_back tailgen ;;
    refused)
      # make and Meson refuse when the build runs.
      setup_check() {
        case $route in
          make|meson) build_it ;;
          *) configure ;;
        esac
      }
      echo 'static const int x = 1;' >"$bin/tailgen"
      refused_at_setup "desgen: the generator $named/tailgen is not a program of any machine (nor a script)." setup_check
      no_leftovers "$gen_dir" "$fault"
      printf '#!/bin/sh\necho "a script"\n' >"$bin/tailgen"
      refused_at_setup "desgen: the generator $named/tailgen is a script that is not a desgen generator: without arguments it gave status 0 and no usage line." setup_check
      no_leftovers "$gen_dir" "$fault"
      put_back tailgen
      if [[ $route == ninja || $route == makefiles ]]; then
        # CMake's own look at desgen-fragments, before it asks it to --probe.
        : >"$front/desgen-fragments"
        refused_at_setup "desgen: the program $front/desgen-fragments is an empty file, not a program." configure
        printf '#!/bin/sh\necho "a script" >&2\nexit 3\n' >"$front/desgen-fragments"
        refused_at_setup "desgen: the program $front/desgen-fragments does not answer --probe as desgen-fragments does: it gave status 3 and said \"a script\"." configure
        put_back desgen-fragments
      fi
      [[ $route == make || $route == meson ]] || quiet configure ;;
    digests)
      cp -p "$digests" "$scratch/digests"
      grep -v ' ip\.inc$' "$scratch/digests" >"$digests"
      plant entrygen "echo 'int garbage;' >\"\$1\""
      faulty_build "$fault"
      says "$fault" "desgen: $digests holds no digest of ip.inc; it belongs to desgen: install desgen again"
      cp -p "$scratch/digests" "$digests"
      put_back entrygen ;;
    user-digests)
      grep -v ' ip\.inc$' "$digests" >"$scratch/user-digests"
      plant entrygen "echo 'int garbage;' >\"\$1\""
      export DIGESTS=$scratch/user-digests
      faulty_build "$fault"
      unset DIGESTS
      says "$fault" "desgen: $scratch/user-digests holds no digest of ip.inc"
      put_back entrygen ;;
    status)
      rm "$gen_dir/fp.inc"
      plant tailgen "cat '$good/fp.inc' >\"\$1\"" 'exit 3'
      faulty_build "$fault"
      says "$fault" "desgen: $named/tailgen failed with status 3 while it wrote fp.inc"
      [[ ! -e $gen_dir/fp.inc ]] || fail "$fault: a generator that failed put fp.inc in place"
      put_back tailgen ;;
    signals)
      for signal in HUP INT TERM; do
        rm -f "$scratch/started"
        plant schedgen "head -c 1000 '$good/key_perm.h' >\"\$1\"" ": >'$scratch/started'" 'exec sleep 600'
        signalled_build "$scratch/started" "$signal"
        ((status != 0)) || fail "$fault: a build whose desgen-fragments got SIG$signal ended with status 0"
        [[ -z $(wrong_fragments) ]] || fail "$fault: SIG$signal left these wrong fragments: $(wrong_fragments)"
        no_leftovers "$gen_dir" "$fault (SIG$signal)"
      done
      put_back schedgen ;;
    stamp)
      before=$(fragment_files "$gen_dir")
      rm "$stamp"
      builds_well "$fault (deleted)"
      [[ -z $(written_since "$gen_dir" "$before") ]] ||
        fail "$fault: a build with the stamp deleted wrote these fragments: $(written_since "$gen_dir" "$before")"
      rm "$stamp" "$gen_dir/fp.inc"
      builds_well "$fault (deleted, fp.inc deleted)"
      [[ $(written_since "$gen_dir" "$before") == fp.inc ]] ||
        fail "$fault: a build with the stamp and fp.inc deleted wrote these fragments: $(written_since "$gen_dir" "$before")" ;;
    blocked)
      rm "$gen_dir/ip.inc" ${stamp:+"$stamp"}
      mkdir "$gen_dir/ip.inc"
      # desgen-fragments runs when a program is newer than its last run.
      [[ -n $stamp ]] || touch "$bin/entrygen"
      status=0
      build_it >"$scratch/fault.log" 2>&1 || status=$?
      case $route in
        make|meson|autotools)
          # The folder as the build names it to desgen-fragments.
          [[ $route == meson ]] && named_dir=. || named_dir=generated
          says "$fault" "desgen: cannot write $named_dir/ip.inc: Is a directory; it is left as it was" ;;
        *)
          says "$fault" "desgen: cannot write $gen_dir/ip.inc: Is a directory; it is left as it was" ;;
      esac
      [[ -n $stamp ]] || put_back entrygen
      no_leftovers "$gen_dir" "$fault"
      rmdir "$gen_dir/ip.inc" ;;
    host-cache|host-files)
      # The build needs no nested build while desgen's sources stay as they
      # are; configuring mends it with its settings.
      if [[ $fault == host-cache ]]; then
        rm "$out/desgen/host-tools/CMakeCache.txt"
      else
        rm -r "$out/desgen/host-tools/CMakeFiles"
      fi
      builds_well "$fault, the build"
      quiet configure
      quiet cmake --build "$out/desgen/host-tools" ;;
    host-all)
      # The build makes it again.
      rm -r "$out/desgen/host-tools" ;;
    host-half)
      # A linker killed half way leaves a program without its execute bits.
      head -c 4000 "$scratch/good-bin/tailgen" >"$bin/tailgen"
      chmod 644 "$bin/tailgen"
      faulty_build "$fault"
      ((status != 0)) || fail "$fault: a host program that does not start gave a build of status 0"
      # Configuring again builds it again.
      quiet configure ;;
  esac
  builds_well "after the fault $fault"
  no_leftovers "$gen_dir" "after the fault $fault"
done
passed "faults: ${faults[*]}"
