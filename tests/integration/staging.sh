#!/usr/bin/env bash
# desgen-fragments' staging folder, installed: where it goes, what a run
# removes of runs that have ended, and what one killed outright leaves for
# the next.  Each case ends with the fragments right and nothing of a run
# left.  Needs root, to make folders of another user's (nobody) and to run
# as that user.
#   elsewhere  folders above the staging folder that another user may
#              change: the run stages in the temporary folder, and that
#              user, renaming the staging folder away, redirects nothing
#   refused    such a folder, and a temporary folder that fails too
#   moved      a generator that puts a link in its staging folder's name
#   names      only the names that a run draws are taken for stale ones
#   tree       a generator that makes folders beside its file, and a killed
#              run's staging folder holding folders and links
#   killed     SIGKILL at the rename that places a fragment, then a run
#   inherit    a new fragment gets its folder's default ACL and setgid group
. "$(dirname "$0")/lib.sh"

uses_prefix
((EUID == 0)) || skip "needs root (another user's folders)"
need setpriv util-linux
need strace strace
need setfacl acl
command=$prefix/bin/desgen-fragments
good=$build/generated
# Everything of the scratch must be reachable for another user, and none of
# it writable by them.
chmod 755 "$scratch"
# The cases that stage beside the fragments need the scratch to be such a
# place itself: each folder from it up root's, none writable by group or
# others without the sticky bit.
d=$scratch
while :; do
  mode=$((8#$(stat -c %a "$d")))
  (($(stat -c %u "$d") == 0 && ((mode & 8#22) == 0 || (mode & 8#1000) != 0))) ||
    fail "$d, which holds the scratch, is not root's or is writable by its group or others: no run stages there"
  [[ $d != / ]] || break
  d=$(dirname "$d")
done
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups --)

# right <folder>: the six there, byte for byte the native build's, and
# nothing else.
right() {
  local name
  for name in "${fragments[@]}"; do
    cmp -s "$1/$name" "$good/$name" || fail "$case: $1/$name is not the native build's"
  done
  local left
  left=$(cd "$1" && ls -A | grep -vxF "$(printf '%s\n' "${fragments[@]}")" | tr '\n' ' ' || true)
  [[ -z $left ]] || fail "$case: left in $1: $left"
}

# empty <folder>...: nothing in each.
empty() {
  local f
  for f; do
    [[ -z $(ls -A "$f") ]] || fail "$case: left in $f: $(ls -A "$f" | tr '\n' ' ')"
  done
}

# schedgen, as another user acts while it runs: it tells where it was to
# write; then, run by root, it renames as nobody the first of the staging
# folder and the folder above it that nobody may rename, and puts in its
# name a link to a folder of nobody's (NAME.trap) holding the same path
# down; then it writes its file at the name it was given.
where=$scratch/where
: >"$where"
chmod 666 "$where"
fake "$scratch/redirected" "echo \"\$1\" >'$where'" \
  'd=${1%/*}' \
  '[ "$(id -u)" -eq 0 ] &&' \
  'for x in "$d" "${d%/*}"; do' \
  "  if ${as_nobody[*]} mv \"\$x\" \"\$x.moved\" 2>/dev/null; then" \
  "    ${as_nobody[*]} sh -c 'mkdir -p \"\$1.trap\$2\" && ln -s \"\${1##*/}.trap\" \"\$1\"' sh \"\$x\" \"\${d#\"\$x\"}\"" \
  '    break' \
  '  fi' \
  'done' \
  "cat '$good/key_perm.h' >\"\$1\""

cases=(elsewhere refused moved names tree killed inherit)
((${#args[@]} == 0)) || cases=("${args[@]}")
for case in "${cases[@]}"; do
  w=$scratch/work
  rm -rf "$w"
  mkdir -p "$w/q/p" "$w/out" "$w/tmp"
  export TMPDIR=$w/tmp
  cd "$w"
  case $case in
    elsewhere)
      # <row> <runner> <owner[:group]:mode of q> <the same of p>
      # <staging-in|dir> <where it stages>: p, below q, is the --staging-in
      # folder, or DIR itself.  A stale staging folder of the runner's in p
      # goes all the same.
      while read -r row runner q_is p_is p_as stages; do
        rm -rf "$w/q" "$w/out" "$w/tmp"
        mkdir -p "$w/q/p" "$w/out" "$w/tmp"
        chown "${q_is%:*}" q && chmod "${q_is##*:}" q
        chown "${p_is%:*}" q/p && chmod "${p_is##*:}" q/p
        run=()
        [[ $runner == root ]] || { run=("${as_nobody[@]}"); chown 65534 out; }
        "${run[@]}" mkdir -m 700 q/p/.staging.dead00.tmp
        dir=out opts=(--staging-in="$w/q/p")
        [[ $p_as == staging-in ]] || { dir=q/p opts=(); }
        case=elsewhere-$row
        SCHEDGEN=$scratch/redirected runs 0 '' "${run[@]}" "$command" "${opts[@]}" "$dir"
        right "$dir"
        [[ $dir == q/p ]] || empty q/p
        empty tmp
        trapped=$(find "$w" -name '*.trap' -o -name '*.moved')
        [[ -z $trapped ]] || fail "$case: nobody redirected the staging folder: $trapped"
        staged=$(realpath "$w/$stages")
        [[ $(cat "$where") =~ ^$staged/\.staging\.[a-z0-9]{6}\.tmp/key_perm\.h$ ]] ||
          fail "$case: staged at $(cat "$where"), not in $staged"
      done <<'ROWS'
theirs    root    0:755      65534:755    staging-in  tmp
open      root    0:755      0:777        staging-in  tmp
group     root    0:755      0:65534:775  staging-in  tmp
open-dir  root    0:755      0:777        dir         tmp
above     root    65534:755  0:755        staging-in  tmp
sticky    root    0:755      0:1777       staging-in  q/p
own       nobody  0:755      65534:755    staging-in  q/p
ROWS
      ;;
    refused)
      chown 65534 q/p
      chmod 777 tmp
      runs 1 "desgen: no staging folder that only this user can change: $w/q/p belongs to user 65534, and the temporary folder $w/tmp is writable by others without the sticky bit" \
        env TMPDIR="$w/tmp" "$command" --staging-in="$w/q/p" out2
      [[ ! -e out2 ]] || fail "$case: the refused run left the folder it made"
      empty q/p tmp ;;
    moved)
      fake "$scratch/moves" 'd=${1%/*}' 'mv "$d" "$d.moved" && mkdir "$d.trap" && ln -s "${d##*/}.trap" "$d"' \
        "cat '$good/key_perm.h' >\"\$1\""
      status=0
      SCHEDGEN=$scratch/moves "$command" out 2>"$scratch/err" || status=$?
      said="^desgen: the staging folder $(realpath out)/\.staging\.[a-z0-9]{6}\.tmp was moved away while $scratch/moves wrote key_perm\.h\$"
      [[ $status == 1 && $(cat "$scratch/err") =~ $said ]] ||
        { cat "$scratch/err" >&2; fail "$case: the run ended with status $status, not 1 and a line that matches $said"; }
      for name in "${fragments[@]}"; do
        [[ ! -e out/$name ]] || fail "$case: out/$name was placed"
      done ;;
    names)
      # What no run draws stays, with its files; a name that a run draws,
      # unlocked, goes.
      kept=(.staging.my-notes.tmp .staging..tmp .staging.ABCDEF.tmp .staging.abcde.tmp .staging.abcdef0.tmp
            .staging.abc_de.tmp)
      for name in "${kept[@]}"; do
        mkdir -m 700 "out/$name"
        echo mine >"out/$name/notes.txt"
      done
      mkdir -m 700 out/.staging.abc123.tmp
      runs 0 '' "$command" out
      for name in "${kept[@]}"; do
        [[ $(cat "out/$name/notes.txt" 2>/dev/null) == mine ]] || fail "$case: out/$name/notes.txt was removed"
        rm -r "out/$name"
      done
      right out ;;
    tree)
      # Folders in folders, 100 deep, and links to a folder and a file
      # outside, which stay whole.
      mkdir keep
      echo mine >keep/file
      deep=$(printf 'd/%.0s' {1..100})
      fake "$scratch/folders" "mkdir -p \"\$1.d/$deep\" \"\$1.d/a/b\"" \
        "ln -s '$w/keep' \"\$1.d/link\"" "ln -s '$w/keep/file' \"\$1.d/a/b/file\"" \
        "echo x >\"\$1.d/${deep}x\"" "cat '$good/s_adj.h' >\"\$1\""
      runs 0 '' env BOXGEN="$scratch/folders" "$command" out
      right out
      # A killed run's staging folder, as such a generator left it.
      mkdir -m 700 out/.staging.kill3d.tmp
      (cd out/.staging.kill3d.tmp && mkdir -p "s_adj.h.d/$deep" && ln -s "$w/keep" s_adj.h.d/link &&
        ln -s "$w/keep" "s_adj.h.d/${deep}link" && echo x >"s_adj.h.d/${deep}x")
      runs 0 '' env BOXGEN="$scratch/folders" "$command" out
      right out
      [[ $(ls -A keep) == file && $(cat keep/file) == mine ]] || fail "$case: a link was followed: keep holds $(ls -A keep)" ;;
    killed)
      # Staging in DIR, and in a --staging-in folder.  Without -f: only
      # desgen-fragments' own renames, not the generators'.  The writer's new
      # file that the kill leaves bears the letters of the run's staging
      # folder.
      for opts in '' "--staging-in=$w/q/p"; do
        rm -rf out q/p
        mkdir out q/p
        staged=out
        [[ -z $opts ]] || staged=q/p
        status=0
        strace -o "$scratch/strace.log" -e trace=rename,renameat,renameat2 \
          -e inject=rename,renameat,renameat2:signal=KILL:when=1 "$command" $opts out 2>/dev/null || status=$?
        ((status == 128 + 9)) || fail "$case: the run under strace ended with status $status, not killed"
        grep -F 'killed by SIGKILL' "$scratch/strace.log" >/dev/null || fail "$case: strace did not kill the run"
        left=$(ls -A "$staged" | sed -n 's/^\.staging\.\([a-z0-9]\{6\}\)\.tmp$/\1/p')
        [[ -n $left && -f out/.key_perm.h.$left.tmp ]] ||
          fail "$case: the kill left no staging folder in $staged, or no out/.key_perm.h.$left.tmp: $(ls -A out)"
        runs 0 '' "$command" $opts out
        right out
        [[ -z $opts ]] || empty q/p
      done ;;
    inherit)
      chgrp 65534 out
      chmod 2755 out
      setfacl -d -m u:nobody:rw- out
      runs 0 '' "$command" out
      right out
      for name in "${fragments[@]}"; do
        [[ $(stat -c %g "out/$name") == 65534 ]] || fail "$case: out/$name is not of the folder's group"
        getfacl -cp "out/$name" 2>/dev/null | grep -x 'user:nobody:rw-' >/dev/null ||
          fail "$case: out/$name has not the folder's default ACL"
      done ;;
    *) fail "no case $case" ;;
  esac
done
passed "${cases[*]}"
