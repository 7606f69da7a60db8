#!/usr/bin/env bash
# The six generators built for a foreign host and checked against the native
# build:
#   hosts.sh ... s390x|windows
# s390x Linux is big-endian and runs under qemu-s390x; 64-bit Windows is
# built with mingw-w64 and runs under wine.
#   - every fragment byte for byte (the Windows files after CR LF -> LF, and
#     they must have CR LF line ends throughout), with and without -d, each
#     written over an existing file and leaving nothing beside it, and the
#     traces of schedgen and boxgen likewise;
#   - a trace that cannot be written (a pipe nobody reads, a full device)
#     costs nothing: status 0 and the whole file;
#   - on Windows, the programs import no mingw runtime DLL, and a program
#     started without standard handles writes no trace into its file;
#   - on Windows, the unit test of the host layer's error table (a plain
#     program, the one unit test that needs no GoogleTest for the host);
#   - rejected command lines (no file name, an unknown switch, two names, a
#     missing folder) end with status 1 and the native program's standard
#     error, the program name being the only difference allowed;
#   - desgen-fragments of the host (under qemu starting each generator
#     through qemu too, --emulator) writes the six into a folder, the
#     native build's once line ends are made Unix ones, and a second run
#     into that folder changes nothing.
. "$(dirname "$0")/lib.sh"

host=${args[0]}
native=$build
case $host in
  s390x)
    need s390x-linux-gnu-g++ g++-s390x-linux-gnu
    need qemu-s390x qemu-user
    toolchain=s390x-linux-gnu
    unit_tests=() build_tests=OFF ;;
  windows)
    need x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64
    need wine wine
    # Without its preloader, wine's loader maps the addresses that Windows
    # keeps fixed (the shared user data at 0x7ffe0000) only once the C
    # library's heap is there, which Linux starts anywhere in the gigabyte
    # above the loader: about one start in a few thousand finds the address
    # taken and dies ("failed to map the shared user data: c0000018"), and
    # desgen-fragments, whose CreateProcess then fails, cannot start a
    # generator.  The preloader reserves the addresses first.
    [[ -e /usr/lib/wine/wine64-preloader ]] ||
      skip "/usr/lib/wine/wine64-preloader is missing (Debian package wine64-preloader)"
    toolchain=x86_64-w64-mingw32
    unit_tests=(front_door_win32_errors_test) build_tests=ON ;;
  *) fail "no host $host" ;;
esac

if [[ $host == windows ]]; then
  # A prefix of our own, no debug chatter, no Mono or Gecko installers (which
  # would want a display), no display at all.  wine's first start takes a
  # while: it runs in the background while the programs build, and the
  # server is kept up until the end, so that each run does not start it anew.
  export WINEPREFIX=$scratch/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
  unset DISPLAY WAYLAND_DISPLAY
  at_exit 'wineserver -k 2>/dev/null'
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wineboot --init </dev/null >"$scratch/wineboot.log" 2>&1 &
  wineboot_pid=$!
fi

quiet cmake -S "$src" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$werror" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchains/$toolchain.cmake" -DDESGEN_BUILD_TESTS="$build_tests"
quiet cmake --build "$scratch/build" --target "${programs[@]}" desgen-fragments "${unit_tests[@]}"

# program HOST NAME: the path of the program built for HOST.
program() {
  case $1 in
    s390x) echo "$scratch/build/bin/$2" ;;
    windows) echo "$scratch/build/bin/$2.exe" ;;
    native) echo "$native/bin/$2" ;;
  esac
}

# run HOST NAME ARG...: runs the program built for HOST in the current folder.
run() {
  local host=$1 name=$2
  shift 2
  case $host in
    s390x) qemu-s390x -L /usr/s390x-linux-gnu "$(program s390x "$name")" "$@" ;;
    windows) wine "$(program windows "$name")" "$@" ;;
    native) "$(program native "$name")" "$@" ;;
  esac
}

# The argv[0] each host's program sees, which every diagnostic starts with:
# the path as given under qemu and natively; under wine the full Windows
# path of the .exe, whatever path wine was given: Z:\...\NAME.exe, wine's
# drive Z: being the root folder (written here, not asked of winepath, whose
# own start under load failed a run).
argv0() {
  local path
  path=$(program "$1" "$2")
  case $1 in
    windows) path=${path//\//\\}; echo "Z:$path" ;;
    *) echo "$path" ;;
  esac
}

# Every difference is reported; the check fails at the end if there was one.
failures=0
problem() {
  echo "$check: $*" >&2
  failures=$((failures + 1))
}

if [[ $host == windows ]]; then
  wait "$wineboot_pid" || { cat "$scratch/wineboot.log" >&2; fail "wine's first start failed"; }
  # A Windows user's machine has no mingw runtime DLLs: the programs must not
  # import any (the system's own DLLs have no "lib" prefix).
  for name in "${programs[@]}"; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$(program windows "$name")" | sed -n 's/^\tDLL Name: //p')
    if grep -qi '^lib' <<<"$dlls"; then
      problem "$name.exe imports $(grep -i '^lib' <<<"$dlls" | tr '\n' ' ')"
    fi
  done
  x86_64-w64-mingw32-g++ -std=c++17 -O2 -Wall -Wextra -Wpedantic -Werror \
    "$src/tests/integration/no-standard-handles.cpp" -o "$scratch/no-standard-handles.exe"
fi

# The unit tests built for the host: status 0, or a line for each failed case.
for name in "${unit_tests[@]}"; do
  status=0
  run "$host" "$name" </dev/null >"$scratch/$name.out" 2>&1 || status=$?
  ((status == 0)) || problem "$name: status $status: $(tr -d '\r' <"$scratch/$name.out")"
done

# check_crlf FILE: a Windows text must have CR LF line ends throughout: no
# LF without a CR before it, no CR elsewhere.
check_crlf() {
  local file=$1 lf cr crlf
  [[ $host == windows ]] || return 0
  lf=$(tr -cd '\n' <"$file" | wc -c)
  cr=$(tr -cd '\r' <"$file" | wc -c)
  crlf=$(grep -c $'\r$' "$file" || true)
  if ((lf != cr || cr != crlf)); then
    problem "$file is not CR LF throughout ($lf LF, $cr CR, $crlf CR LF)"
  fi
}

# as_unix FILE: FILE's text with Windows line ends made Unix ones.
as_unix() {
  if [[ $host == windows ]]; then
    tr -d '\r' <"$1"
  else
    cat "$1"
  fi
}

# same WHAT GOT EXPECTED: an output file of the host's against the native one.
same() {
  local what=$1 got=$2 expected=$3
  check_crlf "$got"
  if ! as_unix "$got" | cmp -s - "$expected"; then
    problem "$what differs from the native one"
    as_unix "$got" | diff -u "$expected" - | head -n 20 >&2 || true
  fi
}

# check_status WHAT STATUS WANTED: the exit status of a run.
check_status() {
  if (($2 != $3)); then
    problem "$1: status $2, not $3"
  fi
}

# check_empty WHAT FILE: nothing was written to FILE.
check_empty() {
  if [[ -s $2 ]]; then
    problem "$1: wrote to $2: $(head -c 200 "$2")"
  fi
}

# Native traces, for comparison.
mkdir "$scratch/native"
(
  cd "$scratch/native"
  run native schedgen -d key_perm.h >schedgen.trace
  run native boxgen -d s_adj.h 2>boxgen.trace
)

# A FIFO to make pipes whose reader has gone: writes to them fail with EPIPE.
mkfifo "$scratch/fifo"

mkdir "$scratch/out"
cd "$scratch/out"
runs=0

# Every fragment, with and without -d; the traces too.  Each run replaces
# an existing file: the first one older text, the second the first run's.
for name in "${programs[@]}"; do
  file=${fragment_of[$name]}
  echo "previous contents" >"$file"
  for switches in "" -d; do
    status=0
    # shellcheck disable=SC2086  # no switch or one
    run "$host" "$name" $switches "$file" </dev/null >stdout 2>stderr || status=$?
    runs=$((runs + 1))
    check_status "$name $switches" "$status" 0
    same "$name $switches file" "$file" "$native/generated/$file"
    if [[ $name == schedgen && -n $switches ]]; then
      same "schedgen trace" stdout "$scratch/native/schedgen.trace"
    else
      check_empty "$name $switches" stdout
    fi
    if [[ $name == boxgen && -n $switches ]]; then
      same "boxgen trace" stderr "$scratch/native/boxgen.trace"
    else
      check_empty "$name $switches" stderr
    fi
  done
done

# The new files that replaced the outputs are gone under their own names.
if compgen -G '.*.tmp' >/dev/null; then
  problem "new files left beside the outputs: $(echo .*.tmp)"
fi

# Traces that cannot be written (schedgen's on standard output, boxgen's on
# standard error): the file is whole all the same, and the status 0.
for name in schedgen boxgen; do
  file=${fragment_of[$name]}
  for sink in broken-pipe /dev/full; do
    rm -f "$file"
    # Descriptor 9: the chosen sink; for a broken pipe, the FIFO's write end
    # once the only reader (opened first, so that nothing blocks) is closed
    # again.
    if [[ $sink == broken-pipe ]]; then
      # shellcheck disable=SC2094  # both ends of the FIFO, on purpose
      exec 8<>"$scratch/fifo" 9>"$scratch/fifo" 8<&-
    else
      exec 9>"$sink"
    fi
    status=0
    if [[ $name == schedgen ]]; then
      run "$host" "$name" -d "$file" </dev/null >&9 2>stderr || status=$?
      check_empty "$name -d, trace to $sink" stderr
    else
      run "$host" "$name" -d "$file" </dev/null 2>&9 >stdout || status=$?
      check_empty "$name -d, trace to $sink" stdout
    fi
    exec 9>&-
    runs=$((runs + 1))
    check_status "$name -d, trace to $sink" "$status" 0
    same "$name -d file, trace to $sink" "$file" "$native/generated/$file"
  done
done

# Windows: started without standard handles, in three ways, a program writes
# its trace anywhere but into the file.
if [[ $host == windows ]]; then
  for mode in null invalid closed; do
    for name in schedgen boxgen; do
      file=${fragment_of[$name]}
      rm -f "$file"
      status=0
      wine "$scratch/no-standard-handles.exe" "$mode" "$(program windows "$name")" -d "$file" \
        </dev/null >stdout 2>stderr || status=$?
      runs=$((runs + 1))
      check_status "$name -d without standard handles ($mode)" "$status" 0
      same "$name -d file without standard handles ($mode)" "$file" "$native/generated/$file"
    done
  done
fi

# Rejected command lines: status 1, nothing on standard output, and the
# native program's standard error once each program's own argv[0] is
# replaced by its name; no file touched.
echo "previous contents" >keep.h
rejections=("" "-x keep.h" "keep.h other.h" "missing/out.h")
for name in "${programs[@]}"; do
  for rejected in "${rejections[@]}"; do
    status=0
    # shellcheck disable=SC2086  # the arguments split at blanks
    run native "$name" $rejected </dev/null >native.stdout 2>native.stderr || status=$?
    check_status "native $name $rejected" "$status" 1
    status=0
    # shellcheck disable=SC2086
    run "$host" "$name" $rejected </dev/null >stdout 2>stderr || status=$?
    runs=$((runs + 1))
    check_status "$name $rejected" "$status" 1
    check_empty "$name $rejected" stdout
    check_crlf stderr
    got=$(as_unix stderr; echo .)
    got=${got%.}
    want=$(cat native.stderr; echo .)
    want=${want%.}
    got=${got//"$(argv0 "$host" "$name")"/$name}
    want=${want//"$(argv0 native "$name")"/$name}
    if [[ -z $want || $got != "$want" ]]; then
      problem "$name $rejected: standard error differs from the native one"
      diff -u <(printf '%s' "$want") <(printf '%s' "$got") | head -n 20 >&2 || true
    fi
  done
done
[[ $(cat keep.h) == "previous contents" ]] || problem "a rejected command line changed keep.h"
if [[ -e other.h || -e out.h || -e missing ]]; then
  problem "a rejected command line created a file"
fi

# desgen-fragments of the host, its generators beside it and the digests
# where its build puts them, beside its bin/.
case $host in
  s390x) front_door=(--emulator=qemu-s390x --emulator=-L --emulator=/usr/s390x-linux-gnu) ;;
  windows) front_door=() ;;
esac
for pass in first again; do
  [[ $pass == first ]] || before=$(find fragments -mindepth 1 -printf '%p %s %T@\n' | LC_ALL=C sort)
  status=0
  run "$host" desgen-fragments "${front_door[@]}" fragments </dev/null >stdout 2>stderr || status=$?
  runs=$((runs + 1))
  check_status "desgen-fragments ($pass run)" "$status" 0
  check_empty "desgen-fragments ($pass run)" stdout
  check_empty "desgen-fragments ($pass run)" stderr
  for name in "${fragments[@]}"; do
    if [[ -f fragments/$name ]]; then
      same "desgen-fragments' $name ($pass run)" "fragments/$name" "$native/generated/$name"
    else
      problem "desgen-fragments wrote no $name ($pass run)"
    fi
  done
  if compgen -G 'fragments/.*.tmp' >/dev/null; then
    problem "desgen-fragments left $(echo fragments/.*.tmp)"
  fi
done
[[ $(find fragments -mindepth 1 -printf '%p %s %T@\n' | LC_ALL=C sort) == "$before" ]] ||
  problem "desgen-fragments changed the folder whose six were current"

((failures == 0)) || fail "$failures of the checks of $runs runs on $host failed"
passed "$runs runs on $host agree with the native build"
