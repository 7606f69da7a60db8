#!/usr/bin/env bash
# desgen-fragments' staging folder, installed: what a run removes of runs
# that have ended.  Each case ends with the fragments right and nothing of
# a run left.
#   names      only the names that a run draws are taken for stale ones
#   tree       a generator that makes folders beside its file, and a killed
#              run's staging folder holding folders and links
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

# fake <file> <line>...: a generator of the test's own, a script that
# answers as one with no arguments and otherwise runs the lines.
fake() {
  local file=$1
  shift
  {
    echo '#!/bin/sh'
    echo '[ $# -eq 0 ] && { echo "usage: $0 [-debug] filename" >&2; exit 1; }'
    printf '%s\n' "$@"
  } >"$file"
  chmod 755 "$file"
}

cases=(names tree)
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
    *) fail "no case $case" ;;
  esac
done
passed "${cases[*]}"
