#!/usr/bin/env bash
# desgen-fragments' staging folder, installed: what a run removes of runs
# that have ended.  Each case ends with the fragments right and nothing of
# a run left.
#   names      only the names that a run draws are taken for stale ones
. "$(dirname "$0")/lib.sh"

uses_prefix
command=$prefix/bin/desgen-fragments
good=$build/generated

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

# runs <status> <line> <command>...: the command ends with <status>, and
# its standard error is <line> exactly ("" for nothing).
runs() {
  local want=$1 line=$2 status=0
  shift 2
  "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
  if ((status != want)) || [[ $(cat "$scratch/err") != "$line" ]]; then
    cat "$scratch/err" >&2
    fail "$case: $* ended with status $status (not $want) or did not say: $line"
  fi
}

cases=(names)
((${#args[@]} == 0)) || cases=("${args[@]}")
for case in "${cases[@]}"; do
  w=$scratch/work
  rm -rf "$w"
  mkdir -p "$w/out"
  cd "$w"
  case $case in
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
    *) fail "no case $case" ;;
  esac
done
passed "${cases[*]}"
