#!/usr/bin/env bash
# desgen-fragments, installed, run as a hostile machine runs it: each case
# below ends with the status and the one "desgen:" line it should, every
# fragment right or as it was, and nothing of the run left (no .*.tmp in
# the folder, no process of the run).  Needs root for the mount and PID
# namespaces and for another user's run.
#   cdpath      CDPATH exported, naming a folder of the folder's name
#   names       folders named -lead, --help, with blanks and a newline
#   options     --help, --version, --, an unknown option, no folder, an
#               option's value as the next argument
#   killed      a generator that kills itself with SIGKILL
#   namespaces  four runs at once in PID namespaces of their own, one folder
#   read-only   a read-only folder holding the six current: status 0
#   hand-edit   a fragment edited by hand, its size kept, is put back, and
#               only it is written
#   staging     under umask 0, the staging folder is the run's own (mode
#               700), in DIR or in the --staging-in folder, and the run
#               leaves nothing in the working folder
#   sigterm     SIGTERM at random moments
#   other-user  another user's live run in the folder, this user's, and a
#               dead run's
#   probe       --probe: the six, /bin/true, a usage line with status 0,
#               a 32-bit x86 generator, a program of another machine
#   immutable   a fragment that cannot be replaced (chattr +i)
#   signals     SIGINT, SIGTERM and SIGHUP end the command as the signal would
#   rewritten   a generator's child that writes its file again once it is
#               checked: the bytes placed are those checked
#   fifo        a FIFO in place of p.inc, and as the digests: no run waits
#   deep        a DIR 300 levels deep, and one of more levels than a path takes
#   full        a file system too full for key_perm.h
#   emulator    an emulator that is missing, named as such
#   holder      --probe of a generator that leaves a process holding its
#               standard error: the probe does not wait for that process
#   stubborn    a generator that ignores SIGTERM, killed once the grace is over
#   descriptors too few descriptors: the run's own error, after the
#               generator's own message
#   made        a failed run removes the folders it made, and only those
#   failed      a generator that writes the right bytes and fails
#   depfile     --depfile, with the installed tree in a folder whose name
#               holds a space, '#', '$' and ':' and an emulator found on
#               PATH: the text names each file the run read, absolute; GNU
#               make and Ninja rerun the step for each one touched, and for
#               one that is gone, and for nothing else; a second run leaves
#               the file as it was; a stamp with a line end is refused
#               before anything is written; no --stamp is a misuse
. "$(dirname "$0")/lib.sh"

uses_prefix
((EUID == 0)) || skip "needs root (namespaces, another user)"
need unshare util-linux
need setpriv util-linux
need chattr e2fsprogs
cp -a "$prefix" "$scratch/prefix"
command=$scratch/prefix/bin/desgen-fragments
good=$build/generated
# Everything of the scratch must be reachable for another user.
chmod 755 "$scratch"
# A run that stages in the temporary folder (where the fragments' folder is
# writable by others) stages in the check's own.
export TMPDIR=$scratch/tmp
mkdir "$TMPDIR"

# right <folder>: the six there, byte for byte the native build's, and no
# temporary beside them.
right() {
  local name
  for name in "${fragments[@]}"; do
    cmp -s "$1/$name" "$good/$name" || fail "$case: $1/$name is not the native build's"
  done
  no_leftovers "$1" "$case"
}

# stays <folder>: nothing in it changed since `snapshot <folder>` (the
# folder's own time is that of the last run's staging folder).
snapshot() { (cd "$1" && find . -mindepth 1 -printf '%p %s %T@ %m\n' | LC_ALL=C sort) >"$scratch/snapshot"; }
stays() {
  (cd "$1" && find . -mindepth 1 -printf '%p %s %T@ %m\n' | LC_ALL=C sort) | diff -u "$scratch/snapshot" - >&2 ||
    fail "$case: $1 changed"
}

# alive <pid>: the process runs (a zombie that nobody reaps has ended).
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  [[ ${stat##*) } != Z* ]]
}

# gone_within <tenths of a second> <pid>: whether the process has ended by then.
gone_within() {
  local tries
  for ((tries = 0; tries < $1; tries++)); do
    alive "$2" || return 0
    sleep 0.1
  done
  ! alive "$2"
}

# ms_since <$EPOCHREALTIME then>: the milliseconds since.
ms_since() {
  local now=$EPOCHREALTIME
  echo $(((10#${now//[.,]/} - 10#${1//[.,]/}) / 1000))
}

# The processes running a program of the scratch's copy.
scratch_processes() {
  find /proc/[0-9]*/exe -maxdepth 0 -lname "$scratch/*" -printf '%h ' 2>/dev/null || true
}

cases=(cdpath names options killed namespaces read-only hand-edit staging sigterm other-user probe immutable
       signals rewritten fifo deep full emulator holder stubborn descriptors made failed depfile)
((${#args[@]} == 0)) || cases=("${args[@]}")
cd "$scratch"
for case in "${cases[@]}"; do
  rm -rf "$scratch/work"
  mkdir "$scratch/work"
  cd "$scratch/work"
  case $case in
    cdpath)
      mkdir -p elsewhere/out
      CDPATH=$scratch/work/elsewhere runs 0 '' "$command" out
      right out
      [[ -z $(ls -A elsewhere/out) ]] || fail "$case: the run wrote into the folder that CDPATH names" ;;
    names)
      for dir in -lead --help 'a b' $'new\nline' ' '; do
        runs 0 '' "$command" -- "$dir"
        right "./$dir"
      done
      # Without --, a name that starts with - is an option.
      runs 1 'desgen: unknown option -lead; see desgen-fragments --help' "$command" -lead ;;
    options)
      runs 0 '' "$command" --help
      grep -qx 'usage: desgen-fragments \[OPTION\]... \[--\] DIR' "$scratch/out" || fail "$case: --help gave no usage line"
      homepage=$(sed -n 's/^ *HOMEPAGE_URL "\([^"]*\)".*/\1/p' "$src/CMakeLists.txt")
      tail -n 2 "$scratch/out" | diff -u - <(printf 'Report bugs to: %s\ndesgen home page: <%s>\n' \
        "$(sed -n 's/^set(DESGEN_BUG_REPORTS \(.*\))$/\1/p' "$src/CMakeLists.txt")" "$homepage") ||
        fail "$case: --help does not end with where to report bugs and the home page"
      runs 0 '' "$command" --version
      sed -n '1p;2s/ [0-9]\{4\} / YEAR /p;3p' "$scratch/out" | diff -u - <(printf '%s\n' "desgen-fragments (desgen) $version" \
        'Copyright YEAR The desgen authors' 'License ISC: <https://opensource.org/license/isc-license-txt>') ||
        fail "$case: --version gave no version, copyright and licence lines"
      # An option's value as the next argument.
      runs 0 '' "$command" --digests "$scratch/prefix/share/desgen/fragments.sha256" --stamp stamp out
      right out
      [[ -e stamp ]] || fail "$case: --stamp stamp made no stamp"
      rm -rf out stamp
      runs 1 'desgen: unknown option --fast; see desgen-fragments --help' "$command" --fast out
      runs 1 'desgen: no folder named; see desgen-fragments --help' "$command"
      runs 1 'desgen: a second folder, b; see desgen-fragments --help' "$command" a b
      [[ ! -e out && ! -e a && ! -e b ]] || fail "$case: a refused command line made a folder" ;;
    killed)
      fake "$scratch/killer" "head -c 100 '$good/s_adj.h' >\"\$1\"" 'kill -KILL $$'
      mkdir out
      runs 1 "desgen: $scratch/killer was ended by SIGKILL while it wrote s_adj.h" \
        env BOXGEN="$scratch/killer" "$command" out
      [[ -z $(ls -A out) ]] || fail "$case: the run left $(ls -A out)" ;;
    namespaces)
      # Every run is pid 1 or 2 of its namespace.
      mkdir out
      for ((i = 0; i < 4; i++)); do
        unshare -p -f --mount-proc -- sh -c \
          'for i in 1 2 3 4 5 6 7 8 9 10; do "$1" out || exit 1; rm -f out/p.inc; done' sh "$command" \
          >"$scratch/ns$i.log" 2>&1 &
      done
      for ((i = 0; i < 4; i++)); do
        wait -n || { cat "$scratch"/ns*.log >&2; fail "$case: a run in a PID namespace of its own failed"; }
      done
      runs 0 '' "$command" out
      right out ;;
    read-only)
      runs 0 '' "$command" out
      snapshot out
      # Root writes anywhere that is not mounted read-only.  The staging
      # folder goes into the temporary folder, one of the check's own.
      mkdir tmp
      TMPDIR=$scratch/work/tmp runs 0 '' \
        unshare -m -- sh -c 'mount --bind -o ro "$2" "$2" && "$1" "$2"' sh "$command" "$scratch/work/out"
      stays out
      rm out/fp.inc
      TMPDIR=$scratch/work/tmp runs 1 "desgen: cannot write $scratch/work/out/fp.inc: Read-only file system; it is left as it was" \
        unshare -m -- sh -c 'mount --bind -o ro "$2" "$2" && "$1" "$2"' sh "$command" "$scratch/work/out"
      [[ -z $(ls -A tmp) ]] || fail "$case: the run left in the temporary folder: $(ls -A tmp)" ;;
    hand-edit)
      runs 0 '' "$command" out
      # One byte in the middle of s_adj.h made another.
      at=$(($(stat -c %s out/s_adj.h) / 2))
      byte=$(tail -c +$((at + 1)) out/s_adj.h | head -c 1)
      [[ $byte == x ]] && other=y || other=x
      printf %s "$other" | dd of=out/s_adj.h bs=1 seek="$at" conv=notrunc status=none
      ! cmp -s out/s_adj.h "$good/s_adj.h" || fail "$case: the edit left s_adj.h as it was"
      before=$(fragment_files out)
      runs 0 '' "$command" out
      right out
      [[ $(written_since out "$before") == s_adj.h ]] ||
        fail "$case: putting back s_adj.h wrote: $(written_since out "$before")" ;;
    staging)
      # boxgen as a fake that writes the right s_adj.h and records the mode
      # and path of the folder it is given to write in.
      fake "$scratch/recorder" "cat '$good/s_adj.h' >\"\$1\"" \
        "stat -c '%a %n' \"\$(dirname \"\$1\")\" >'$scratch/staged'"
      # <option>|<folders made before, mode 755>|<folder the staging folder
      # goes into>|<what the working folder holds after the run>.  Under
      # umask 0 a DIR that the run makes is writable by all, so the staging
      # folder goes into the temporary folder.
      # The generators are given the folder's path with no links, from /.
      w=$(realpath "$scratch/work")
      for row in "|out|$w/out|out" "--staging-in=stage|out stage|$w/stage|out stage" \
                 "--staging-in=$scratch/work/deep/stage|out deep deep/stage|$scratch/work/deep/stage|deep out" \
                 "||$TMPDIR|out"; do
        IFS='|' read -r option before parent left <<<"$row"
        rm -rf "$scratch/work"/* "$scratch/staged"
        for folder in $before; do mkdir -m 755 "$folder"; done
        runs 0 '' env BOXGEN="$scratch/recorder" sh -c 'umask 0 && exec "$@"' sh "$command" ${option:+"$option"} out
        right out
        [[ $(cat "$scratch/staged") == "700 $parent/.staging."*.tmp ]] ||
          fail "$case: with '$option' the generators wrote into a folder of mode and path $(cat "$scratch/staged"), not 700 $parent/.staging.*.tmp"
        [[ $parent == "$w/out" || -z $(ls -A "$parent") ]] || fail "$case: with '$option' the run left in $parent: $(ls -A "$parent")"
        [[ $(ls -A | LC_ALL=C sort | tr '\n' ' ') == "$left " ]] ||
          fail "$case: with '$option' the working folder holds $(ls -A | tr '\n' ' '), not $left"
      done ;;
    sigterm)
      mkdir out
      for ((i = 0; i < 200; i++)); do
        ((i % 2 == 0)) || rm -f out/*
        "$command" out &
        pid=$!
        sleep "0.00$((RANDOM % 10))"
        kill -TERM "$pid" 2>/dev/null || true
        status=0
        wait "$pid" || status=$?
        ((status == 0 || status == 128 + 15)) || fail "$case: a run sent SIGTERM ended with status $status"
        no_leftovers out "$case (run $i, status $status)"
        [[ -z $(scratch_processes) ]] || fail "$case: a run sent SIGTERM left processes: $(scratch_processes)"
        for name in "${fragments[@]}"; do
          [[ ! -e out/$name ]] || cmp -s "out/$name" "$good/$name" || fail "$case: a torn $name"
        done
      done ;;
    other-user)
      mkdir out
      chmod 777 out
      # Another user's live run: its folder, locked while it runs (by the
      # process that the check kills, so that nothing of it stays).
      setpriv --reuid=nobody --regid=nogroup --clear-groups -- sh -c \
        'mkdir -m 700 out/.staging.theirs.tmp && exec 9<out/.staging.theirs.tmp && flock 9 && exec sleep 60' &
      holder=$!
      at_exit "kill $holder 2>/dev/null"
      for ((tries = 0; tries < 100; tries++)); do
        [[ ! -d out/.staging.theirs.tmp ]] || break
        sleep 0.1
      done
      # This user's live run, as locked.
      mkdir -m 700 out/.staging.mine00.tmp
      (exec 9<out/.staging.mine00.tmp && flock 9 && exec sleep 60) &
      mine=$!
      at_exit "kill $mine 2>/dev/null"
      sleep 0.5
      # This user's dead run: its folder, unlocked.
      mkdir -m 700 out/.staging.dead00.tmp
      : >out/.staging.dead00.tmp/key_perm.h
      runs 0 '' "$command" out
      [[ -d out/.staging.theirs.tmp ]] || fail "$case: another user's live run's staging folder was removed"
      [[ -d out/.staging.mine00.tmp ]] || fail "$case: a live run's staging folder was removed"
      [[ ! -e out/.staging.dead00.tmp ]] || fail "$case: a dead run's staging folder stays"
      kill "$holder"
      wait "$holder" 2>/dev/null || true
      kill "$mine"
      wait "$mine" 2>/dev/null || true
      rmdir out/.staging.theirs.tmp out/.staging.mine00.tmp
      right out
      [[ -z $(ls -A "$TMPDIR") ]] || fail "$case: the run left in the temporary folder: $(ls -A "$TMPDIR")" ;;
    probe)
      runs 0 '' "$command" --probe
      runs 1 "desgen: the generator /bin/true is no desgen generator: without arguments it gave status 0 and no usage line.  Install a desgen built for this machine, or set SCHEDGEN to a generator that runs here." \
        env SCHEDGEN=/bin/true "$command" --probe
      runs 1 "desgen: the generator /bin/true is no desgen generator: without arguments it gave status 0 and no usage line.  Install a desgen built for this machine, or set SCHEDGEN to a generator that runs here." \
        env SCHEDGEN=/bin/true "$command" out
      [[ ! -e out ]] || fail "$case: the refused run left out"
      printf '#!/bin/sh\necho "usage: $0 [-debug] filename" >&2\nexit 0\n' >swallows
      chmod 755 swallows
      runs 1 "desgen: the generator ./swallows is a script that is not a desgen generator: without arguments it gave status 0 with a usage line, not status 1.  Install a desgen built for this machine, or give --tailgen= a generator that runs here." \
        "$command" --tailgen=./swallows --probe
      # A 32-bit x86 generator's answer, with no C library.
      cat >gen32.c <<'C'
static long sys(long n, long a, long b, long c)
{
    long r;
    __asm__ volatile("int $0x80" : "=a"(r) : "a"(n), "b"(a), "c"(b), "d"(c) : "memory");
    return r;
}
void _start(void)
{
    static char const m[] = "usage: gen32 [-debug] filename\n";
    sys(4, 2, (long)m, sizeof m - 1);
    sys(1, 1, 0, 0);
}
C
      if [[ $(uname -m) == x86_64 ]]; then
        gcc -m32 -nostdlib -static -fno-pie -no-pie -O2 -o gen32 gen32.c
        runs 0 '' "$command" --paritygen=./gen32 --probe
      fi
      need aarch64-linux-gnu-gcc gcc-aarch64-linux-gnu
      echo 'int main(void) { return 1; }' >other.c
      aarch64-linux-gnu-gcc -o other other.c
      runs 1 "desgen: the generator ./other was built for another machine and cannot run on this one.  Install a desgen built for this machine, or give --mixgen= a generator that runs here." \
        "$command" --mixgen=./other --probe ;;
    immutable)
      runs 0 '' "$command" out
      echo '/* edited */' >>out/ip.inc
      chattr +i out/ip.inc
      at_exit "chattr -i '$scratch/work/out/ip.inc' 2>/dev/null"
      snapshot out
      runs 1 "desgen: cannot write out/ip.inc: Operation not permitted; it is left as it was" "$command" out
      stays out
      chattr -i out/ip.inc ;;
    signals)
      mkdir out
      runs 0 '' "$command" out
      snapshot out
      for signal in INT TERM HUP; do
        rm -f "$scratch/started"
        fake "$scratch/slow" "head -c 100 '$good/ip.inc' >\"\$1\"" "echo \$\$ >'$scratch/started'" 'exec sleep 600'
        # In the background with the signals' default actions, as a shell
        # starts a command in the foreground (not with SIGINT ignored).
        ENTRYGEN=$scratch/slow env --default-signal=INT,TERM,HUP "$command" out &
        pid=$!
        for ((tries = 0; tries < 300; tries++)); do
          [[ ! -s $scratch/started ]] || break
          sleep 0.1
        done
        kill -s "$signal" "$pid"
        status=0
        wait "$pid" || status=$?
        want=$(($(kill -l "$signal") + 128))
        ((status == want)) || fail "$case: SIG$signal ended the command with status $status, not $want"
        stays out
        ! kill -0 "$(cat "$scratch/started")" 2>/dev/null || fail "$case: SIG$signal left the generator running"
      done ;;
    rewritten)
      # tailgen writes fp.inc and leaves a child that writes it again once
      # mixgen has started p.inc, after fp.inc was checked; mixgen ends only
      # once that is done, so that the other bytes are there before the
      # placing.  Each waits 10 s at most.
      rm -f "$scratch/child" "$scratch/rewrote"
      fake "$scratch/rewriter" <<SH
cat '$good/fp.inc' >"\$1"
(
  i=0
  while [ ! -e "\${1%/*}/p.inc" ] && [ \$i -lt 1000 ]; do sleep 0.01; i=\$((i + 1)); done
  printf 'int evil = 1;\n' >"\$1" && : >'$scratch/rewrote'
) &
echo \$! >'$scratch/child'
SH
      fake "$scratch/waiter" <<SH
cat '$good/p.inc' >"\$1"
i=0
while [ ! -e '$scratch/rewrote' ] && [ \$i -lt 1000 ]; do sleep 0.01; i=\$((i + 1)); done
SH
      runs 0 '' env TAILGEN="$scratch/rewriter" MIXGEN="$scratch/waiter" "$command" out
      [[ -e $scratch/rewrote ]] || fail "$case: the generator's child did not write fp.inc again"
      right out
      child=$(cat "$scratch/child")
      gone_within 50 "$child" || { kill "$child"; fail "$case: the generator's child still runs"; } ;;
    fifo)
      # A FIFO is refused at once: nothing waits for a writer.
      runs 0 '' "$command" out
      rm out/p.inc
      mkfifo out/p.inc
      snapshot out
      runs 1 'desgen: out/p.inc is no regular file; it is left as it was' timeout 10 "$command" out
      stays out
      [[ -p out/p.inc ]] || fail "$case: out/p.inc is no FIFO any more"
      mkfifo fifo
      runs 1 'desgen: the digests fifo are no regular file' timeout 10 "$command" --digests=fifo out
      [[ -p fifo ]] || fail "$case: the digests FIFO is no FIFO any more" ;;
    deep)
      deep=$(printf 'a/%.0s' {1..300})
      runs 0 '' "$command" "${deep%/}"
      right "$deep"
      rm -rf a
      # More levels than a path takes here: the folders made on the way go
      # again.
      deep=$(printf 'a/%.0s' $(seq $(($(getconf PATH_MAX .) / 2 + 2))))
      runs 1 "desgen: cannot make the folder ${deep%/}: File name too long" "$command" "${deep%/}"
      [[ ! -e a ]] || fail "$case: the refused run left the folders it made" ;;
    full)
      # A file system of 4 KiB as DIR, which an old key_perm.h fills, so
      # that the new one meets a full disk; the staging folder is one of
      # the check's own, with room.  Inside the mount namespace, the files
      # of DIR before and after the run.
      mkdir full staging
      runs 1 "desgen: cannot write $scratch/work/full/key_perm.h: No space left on device; it is left as it was" \
        unshare -m -- sh -c '
          list() { (cd "$2" && find . -mindepth 1 -printf "%p %i %s %T@ %m\n" | LC_ALL=C sort); }
          mount -t tmpfs -o size=4k desgen-full "$2" && echo "/* old */" >"$2/key_perm.h" || exit 2
          list "$@" >before
          status=0
          "$1" --staging-in="$3" "$2" || status=$?
          list "$@" >after
          exit $status' sh "$command" "$scratch/work/full" "$scratch/work/staging"
      diff -u before after >&2 || fail "$case: the full DIR changed"
      left=$(find full staging -mindepth 1)
      [[ -z $left ]] || fail "$case: the run left $left" ;;
    emulator)
      # Looked for on PATH, here a folder of the check's own, or named by
      # its path.
      mkdir empty
      for emulator in desgen-no-emulator "$scratch/work/empty/desgen-no-emulator"; do
        runs 1 "desgen: the emulator $emulator cannot be started: No such file or directory" \
          env PATH="$scratch/work/empty" "$command" --emulator="$emulator" out
      done ;;
    holder)
      cat >holder <<SH
#!/bin/sh
if [ \$# -eq 0 ]; then
  echo "usage: \$0 [-debug] filename" >&2
  sleep 8 &
  echo \$! >'$scratch/sleeper'
  exit 1
fi
SH
      chmod 755 holder
      start=$EPOCHREALTIME
      runs 0 '' "$command" --boxgen=./holder --probe
      took=$(ms_since "$start")
      sleeper=$(cat "$scratch/sleeper")
      kill "$sleeper"
      gone_within 50 "$sleeper" || fail "$case: the generator's sleep outlived SIGTERM"
      ((took <= 4000)) || fail "$case: --probe took $took ms: it waited for the generator's sleep" ;;
    stubborn)
      # stop_grace_ms in support/host/processes.h: 10 s.
      runs 0 '' "$command" out
      snapshot out
      rm -f "$scratch/started"
      fake "$scratch/stubborn" <<SH
trap '' TERM
head -c 100 '$good/ip.inc' >"\$1"
echo \$\$ >'$scratch/started'
exec sleep 600
SH
      ENTRYGEN=$scratch/stubborn "$command" out &
      pid=$!
      for ((tries = 0; tries < 300; tries++)); do
        [[ ! -s $scratch/started ]] || break
        sleep 0.1
      done
      [[ -s $scratch/started ]] || { kill -KILL $(descendants "$pid"); fail "$case: the generator did not start"; }
      generator=$(cat "$scratch/started")
      start=$EPOCHREALTIME
      kill -TERM "$pid"
      if ! gone_within 200 "$pid"; then
        kill -KILL "$pid" "$generator"
        fail "$case: SIGTERM had not ended the run after 20 s"
      fi
      took=$(ms_since "$start")
      status=0
      wait "$pid" || status=$?
      if alive "$generator"; then
        kill -KILL "$generator"
        fail "$case: SIGTERM left the generator running"
      fi
      ((status == 128 + 15)) || fail "$case: SIGTERM ended the run with status $status"
      ((took >= 9500 && took <= 13000)) || fail "$case: the run ended $took ms after SIGTERM, not after the 10 s of grace"
      stays out ;;
    descriptors)
      # With four descriptors (fd 3 closed, were it inherited) the
      # generator cannot make its file, and the probe that follows gets no
      # pipe: the run's own error, the last line, after the generator's own
      # message.
      line="desgen: cannot start $scratch/prefix/bin/../libexec/desgen/schedgen: Too many open files"
      status=0
      bash -c 'exec 3<&- && ulimit -n 4 && exec "$@"' sh "$command" out 2>"$scratch/err" || status=$?
      if ((status != 1)) || [[ $(tail -n 1 "$scratch/err") != "$line" ]] ||
        (($(grep -c '^desgen:' "$scratch/err") != 1)) ||
        ! head -n -1 "$scratch/err" | grep -F 'key_perm.h: Too many open files' >/dev/null; then
        cat "$scratch/err" >&2
        fail "$case: the run ended with status $status (not 1) or did not end with: $line, after the generator's message"
      fi
      [[ ! -e out ]] || fail "$case: the failed run left out" ;;
    made)
      # <folders made before>: the failed run leaves them and no other.
      for before in '' a a/b a/b/c; do
        rm -rf a
        [[ -z $before ]] || mkdir -p "$before"
        find . | LC_ALL=C sort >"$scratch/before"
        runs 1 "desgen: the generator /bin/false is no desgen generator: without arguments it gave status 1 and no usage line.  Install a desgen built for this machine, or set SCHEDGEN to a generator that runs here." \
          env SCHEDGEN=/bin/false "$command" a/b/c
        find . | LC_ALL=C sort | diff -u "$scratch/before" - >&2 ||
          fail "$case: with ${before:-no folder} before, the failed run left other folders"
      done ;;
    failed)
      fake "$scratch/failing" "cat '$good/key_perm.h' >\"\$1\"" 'exit 1'
      runs 1 "desgen: $scratch/failing failed with status 1 while it wrote key_perm.h" \
        env SCHEDGEN="$scratch/failing" "$command" out
      [[ ! -e out ]] || fail "$case: the failed run left out" ;;
    depfile)
      need ninja ninja-build
      tree=$scratch/work/'a b#c$d:e'
      cp -a "$scratch/prefix" "$tree"
      mkdir path
      printf '#!/bin/sh\nexec "$@"\n' >path/emu
      chmod 755 path/emu
      path_before=$PATH
      export PATH=$scratch/work/path:$PATH
      step=("$tree/bin/desgen-fragments" --emulator=emu --stamp=stamp --depfile=stamp.d out)
      runs 0 '' "${step[@]}"
      right out
      t=$scratch/work/'a\ b\#c$$d\:e'
      listed=("$t/bin/desgen-fragments" "$scratch/work/path/emu")
      for name in "${programs[@]}"; do listed+=("$t/bin/../libexec/desgen/$name"); done
      listed+=("$t/bin/../share/desgen/fragments.sha256")
      {
        printf 'stamp:'
        printf ' \\\n %s' "${listed[@]}"
        printf '\n'
        printf '\n%s:\n' "${listed[@]}"
      } >want.d
      diff -u want.d stamp.d >&2 || fail "$case: the depfile is not the one wanted"
      files=("$tree/bin/desgen-fragments" "$scratch/work/path/emu")
      for name in "${programs[@]}"; do files+=("$tree/libexec/desgen/$name"); done
      files+=("$tree/share/desgen/fragments.sha256")
      touch -d 2000-01-01 "${files[@]}"
      # A second run, with every file as it was, leaves the depfile alone.
      before=$(stat -c '%i %.9Y' stamp.d)
      runs 0 '' "${step[@]}"
      [[ $(stat -c '%i %.9Y' stamp.d) == "$before" ]] || fail "$case: a second run wrote the same depfile again"
      # make: the stamp's rule, with what the depfile adds; -q tells
      # whether the stamp is out of date.
      printf 'stamp:\n\t@:\n-include stamp.d\n' >Makefile
      # Ninja: the step itself, whose depfile it reads in.
      q=$(printf %q "$tree/bin/desgen-fragments")
      printf 'rule step\n  command = %s --emulator=emu --stamp=stamp --depfile=stamp.d out\n  depfile = stamp.d\n  deps = gcc\nbuild stamp: step\n' \
        "${q//\$/\$\$}" >build.ninja
      # Ninja keeps the depfile that it read, for make (it removes one that
      # it reads with deps = gcc, -n too).
      ninja -d keepdepfile >/dev/null || fail "$case: ninja did not run the step"
      make -q stamp || fail "$case: make takes the stamp for out of date with nothing touched"
      [[ $(ninja -n -d keepdepfile) == 'ninja: no work to do.' ]] || fail "$case: ninja reruns the step with nothing touched"
      for file in "${files[@]}"; do
        touch "$file"
        ! make -q stamp || fail "$case: make does not rerun the step once $file is touched"
        [[ $(ninja -n -d keepdepfile) == *'[1/1]'* ]] || fail "$case: ninja does not rerun the step once $file is touched"
        touch -d 2000-01-01 "$file"
      done
      mv path/emu path/emu.gone
      status=0
      make -q stamp 2>"$scratch/err" || status=$?
      ((status == 1)) || fail "$case: make with a listed file gone ended with status $status, not 1 (out of date)"
      [[ $(ninja -n -d keepdepfile) == *'[1/1]'* ]] || fail "$case: ninja does not rerun the step with a listed file gone"
      mv path/emu.gone path/emu
      export PATH=$path_before
      rm -rf out stamp stamp.d
      runs 1 'desgen: the depfile cannot name a\nb: it holds a line end' "$command" --stamp=$'a\nb' --depfile=d out
      [[ ! -e out && ! -e d && ! -e $'a\nb' ]] || fail "$case: the refused run wrote something"
      runs 1 'desgen: --depfile without a --stamp for its target; see desgen-fragments --help' "$command" --depfile=d out ;;
    *) fail "no case $case" ;;
  esac
done
passed "${cases[*]}"
