#!/usr/bin/env bash
# The commands and files that README.md and the pages in docs/ give a user
# to copy, taken from the pages and run as written, one group at a time:
#   docs.sh ... <group>
# A page marks a block for one group, or for several separated by commas,
# with a comment on the line before the block's opening fence:
#   <!-- check <group> -->             commands, run in order
#   <!-- check <group> file=<path> --> a file, written to <path> when reached
#   <!-- check <group> output -->      the last lines the commands before
#                                      it printed
#   <!-- check <group> source -->      commands run in a copy of desgen's
#                                      source tree
# The blocks of a group, from the README and then the pages in name order,
# run in one shell, as a user types them: cd and export carry over.  The
# group works in a folder of its own, or in a copy of the source tree when
# any block says source, with warnings as errors in CFLAGS and CXXFLAGS and
# nocheck in DEB_BUILD_OPTIONS (a package build's unit tests are those that
# debian-package runs in its first package build).
# Only the placeholders the pages name are replaced: <prefix> is the
# installed desgen (in a source copy, a prefix of the group's own, for the
# install to fill), <desgen source dir> the source tree (or its copy),
# <desgen repository> the source tree's git repository, and <commit> and
# <tag> its commit.
. "$(dirname "$0")/lib.sh"
uses_prefix

group=${args[0]:-}
[[ -n $group ]] || fail "needs a group"
shopt -s nullglob
pages=("$src/README.md" "$src"/docs/*.md)
shopt -u nullglob

# Each marked block of the group becomes a numbered file in blocks/, listed
# in blocks/index as "<number> <kind> <argument> <page>:<line>".
blocks=$scratch/blocks
mkdir -p "$blocks"
awk -v group="$group" -v dir="$blocks" -v src="$src/" '
  function malformed(what) {
    printf "%s:%d: %s\n", FILENAME, FNR, what > "/dev/stderr"
    bad = 1
    exit 2
  }
  FNR == 1 { marked = 0; fenced = 0; taking = 0 }
  /^```/ {
    if (fenced) {
      fenced = 0
      if (taking) { taking = 0; close(file) }
    } else {
      fenced = 1
      if (marked) {
        n++
        file = sprintf("%s/%03d", dir, n)
        printf "" > file
        where = substr(FILENAME, length(src) + 1) ":" FNR
        printf "%03d %s %s %s\n", n, kind, arg, where > (dir "/index")
        taking = 1; marked = 0
      }
    }
    next
  }
  fenced { if (taking) print > file; next }
  marked { malformed("a check mark not followed by a block") }
  # Any comment that starts like a mark must be one, for every group.
  tolower($0) ~ /^[ \t]*<!--[ \t]*check/ {
    if ($0 !~ /^<!-- check [a-z0-9-]+(,[a-z0-9-]+)*( (file=[^ ]+|output|source))? -->$/)
      malformed("a check mark of an unknown form")
    if (index("," $3 ",", "," group ",")) {
      marked = 1; kind = "run"; arg = "-"
      if ($4 ~ /^file=/) { kind = "file"; arg = substr($4, 6) }
      else if ($4 == "output" || $4 == "source") kind = $4
    }
  }
  END { if (!bad && marked) malformed("a check mark not followed by a block") }
' "${pages[@]}" || fail "the pages' check marks are malformed"
[[ -s $blocks/index ]] || fail "no page marks a block for the group $group"
grep -Eq '^[0-9]+ (run|source) ' "$blocks/index" || fail "the group $group has no commands"

# The group's folder, and what the placeholders stand for.
work=$scratch/work
repository=$src tag=''
mkdir "$work"
if grep -q '^[0-9]* source ' "$blocks/index"; then
  copy_source "$work"
  tree=$work own_prefix=$scratch/prefix
else
  tree=$src own_prefix=$prefix
fi
if grep -Eq '<(commit|tag)>' "$blocks"/[0-9]*; then
  need git git
  tag=$(git -C "$src" rev-parse HEAD)
fi
placeholders() {
  local text
  text=$(<"$1")
  text=${text//'<prefix>'/$own_prefix}
  text=${text//'<desgen source dir>'/$tree}
  text=${text//'<desgen repository>'/$repository}
  text=${text//'<commit>'/$tag}
  text=${text//'<tag>'/$tag}
  printf '%s\n' "$text"
}

# One script for the group: files written, commands run with their output
# kept, outputs compared, each step first naming its block.
script=$scratch/script.sh
outputs=$scratch/outputs
mkdir -p "$outputs"
{
  echo 'set -euo pipefail'
  printf 'cd %q\n' "$work"
  last=''
  while read -r n kind arg where; do
    printf 'echo %q >%q\n' "$where $n" "$scratch/step"
    case $kind in
      run | source)
        echo '{'
        placeholders "$blocks/$n"
        printf '} >%q\n' "$outputs/$n"
        last=$n
        ;;
      file)
        placeholders "$blocks/$n" >"$blocks/$n.text"
        printf 'mkdir -p "$(dirname %q)" && cp %q %q\n' "$arg" "$blocks/$n.text" "$arg"
        ;;
      output)
        [[ -n $last ]] || fail "$where: an output before any command"
        printf 'tail -n %d %q | diff -u %q -\n' "$(wc -l <"$blocks/$n")" "$outputs/$last" "$blocks/$n"
        ;;
    esac
  done <"$blocks/index"
  # A block that ends the shell early (exit 0) leaves the rest unrun.
  printf ': >%q\n' "$scratch/completed"
} >"$script"

# The installed desgen that the checks share is only read.
listing() {
  find "$prefix" -printf '%M %s %T@ %P\n' | LC_ALL=C sort -k4
}
listing >"$scratch/prefix-before"

mkdir -p "$scratch/home" "$scratch/tmp"
if ! HOME=$scratch/home TMPDIR=$scratch/tmp CFLAGS=$strict CXXFLAGS=$strict \
    DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" bash "$script" >"$scratch/run.log" 2>&1; then
  read -r where n <"$scratch/step"
  [[ ! -s $outputs/$n ]] || { echo "--- its output:"; tail -n 30 "$outputs/$n"; } >&2
  echo "--- the shell's messages:" >&2
  tail -n 60 "$scratch/run.log" >&2
  fail "the block at $where did not work as written (the group's script: $script)"
fi
[[ -e $scratch/completed ]] || fail "the block at $(cut -d' ' -f1 "$scratch/step") ended the shell early"
listing | diff -u "$scratch/prefix-before" - >&2 ||
  fail "the group changed the installed desgen in $prefix, which the checks share"
passed "$(wc -l <"$blocks/index") blocks"
