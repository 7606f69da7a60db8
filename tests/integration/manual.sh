#!/usr/bin/env bash
# The manual page of the installed desgen, as readers open it:
# - desgen.7 and each program's page under share/man/man7 open with man -l
#   from an unrelated folder and show the page;
# - groff reports nothing about the page with every warning on;
# - at 60, 80 and 120 columns, in a UTF-8 and in the C locale, no line ends
#   in a word broken with a hyphen, and every identifier containing '_'
#   appears whole as often as in the page source;
# - code in running text is neither broken nor stretched, and the page names
#   the debug switch;
# - the title line carries the version of this source tree and, at a
#   release, its date;
# - desgen-fragments.1 shows with no groff warning and the same title line;
# - the example command and function work as the page shows them.
. "$(dirname "$0")/lib.sh"
uses_prefix

need man man-db
need groff groff-base

man1=$prefix/share/man/man1 man7=$prefix/share/man/man7
names=(desgen "${programs[@]}")

# The version, and a release's date (a snapshot's version names its day),
# as they stand in an extended regular expression: the footer's text before
# the page's name.
date=$version_date
version_re=$(sed 's/[.+]/\\&/g' <<<"$version")
footer="desgen $version_re +${date:+$date +}"

# An empty folder to run from, so that nothing resolves against the manual's
# own directory.
mkdir "$scratch/empty"
cd "$scratch/empty"

# Every problem is reported; the check fails at the end if there was one.
failures=0
problem() {
  echo "$check: $*" >&2
  failures=$((failures + 1))
}

render() {  # render <locale> <width> <page>
  LC_ALL=$1 MANWIDTH=$2 MANPAGER=cat PAGER=cat man -l "$3" 2>"$scratch/stderr"
  if [[ -s $scratch/stderr ]]; then
    problem "man -l $3 (LC_ALL=$1 MANWIDTH=$2) wrote to standard error:"
    cat "$scratch/stderr" >&2
  fi
}

# Identifiers with an underscore, counted in the page source as a reader
# would see them: comments dropped, font changes and unbreakable blanks
# resolved.
sed -e '/^\.\\"/d' -e 's/\\f[BIRP]//g' -e 's/\\ / /g' -e 's/\\[%&]//g' \
    "$man7/desgen.7" | grep -oE '[A-Za-z0-9_]*_[A-Za-z0-9_]*' | sort | uniq -c >"$scratch/ids"
if [[ ! -s $scratch/ids ]]; then
  problem "found no identifiers in $man7/desgen.7"
fi

for name in "${names[@]}"; do
  page=$man7/$name.7
  if [[ ! -e $page ]]; then
    problem "$page is missing"
    continue
  fi

  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [[ -n $warnings ]]; then
    problem "groff -man -ww -z $page:"
    echo "$warnings" >&2
  fi

  for locale in C.UTF-8 C; do
    for width in 60 80 120; do
      render "$locale" "$width" "$page" >"$scratch/page"
      where="$name.7 (LC_ALL=$locale MANWIDTH=$width)"
      if ! grep -q '^DESGEN(7) ' "$scratch/page"; then
        problem "$where: no DESGEN(7) heading"
      fi
      # The NAME paragraph, joined into one line.
      name_line=$(awk '/^NAME$/ { on = 1; next } on && NF == 0 { exit } on { $1 = $1; printf "%s ", $0 }' "$scratch/page")
      if [[ $name_line != 'desgen, schedgen, boxgen, paritygen, entrygen, tailgen, mixgen '* ]]; then
        problem "$where: no NAME line naming desgen and the six programs"
      fi
      if ! grep -Eq "^${footer}DESGEN\\(7\\)\$" "$scratch/page"; then
        problem "$where: the footer does not show desgen $version${date:+ and $date}"
      fi
      # A word broken at the end of a line: a hyphen right after a letter,
      # digit or '_', or the Unicode hyphen that hyphenation puts there.
      if grep -nE -- '[[:alnum:]_]-$' "$scratch/page" >&2 ||
         grep -nF -- $'\xe2\x80\x90' "$scratch/page" >&2; then
        problem "$where: the lines above end in a word broken with a hyphen"
      fi
      # Code and names that must stand on one line with single blanks: not
      # broken, not stretched by justification.
      for phrase in 'static int const key_perm[16][48]' \
                    'static unsigned char const S_adj[8][64]' \
                    'static unsigned char const odd_parity[256]' \
                    '-d, -debug'; do
        if ! grep -qF -- "$phrase" "$scratch/page"; then
          problem "$where: no line shows '$phrase'"
        fi
      done
      while read -r count id; do
        seen=$(grep -oF -- "$id" "$scratch/page" | wc -l || true)
        if ((seen != count)); then
          problem "$where: $id appears whole $seen times, $count in the source"
        fi
      done <"$scratch/ids"
    done
  done
done

# desgen-fragments has a page of its own, with the same title line.
page=$man1/desgen-fragments.1
warnings=$(groff -man -ww -z "$page" 2>&1) || true
[[ -z $warnings ]] || { problem "groff -man -ww -z $page:"; echo "$warnings" >&2; }
render C.UTF-8 80 "$page" >"$scratch/page"
grep -q '^DESGEN-FRAGMENTS(1) ' "$scratch/page" || problem "$page: no DESGEN-FRAGMENTS(1) heading"
grep -Eq "^${footer}DESGEN-FRAGMENTS\\(1\\)\$" "$scratch/page" ||
  problem "$page: the footer does not show desgen $version${date:+ and $date}"

if ! grep -Eq "^\\.TH DESGEN 7 \"?$date\"? \"desgen $version_re\" " "$man7/desgen.7"; then
  problem "the title line of $man7/desgen.7 does not carry desgen $version${date:+ and $date}:"
  grep '^\.TH' "$man7/desgen.7" >&2 || true
fi

# The page's example as a reader copies it from the page, <prefix> the
# installed one: the command, entrygen by the path of its installed folder,
# writes ip.inc, and the function that includes it compiles, warnings as
# errors.
mkdir "$scratch/example"
render C.UTF-8 80 "$man7/desgen.7" |
  awk -v prefix="$prefix" '/^ *\$ <prefix>\/libexec\/desgen\/entrygen ip.inc$/ {
         sub(/^ *\$ /, ""); sub(/<prefix>/, prefix); print > "command" }
       /^ *#include <stdint.h>$/ { code = 1 }
       code { print > "example.c" }
       code && /^ *}$/ { code = 0 }' &&
  mv command example.c "$scratch/example/" 2>/dev/null ||
  problem "desgen.7: no example command and function found"
if [[ -s $scratch/example/example.c ]]; then
  (cd "$scratch/example" && bash command &&
    cc -c $strict example.c) >&2 || problem "desgen.7: the example does not compile as shown"
fi

((failures == 0)) || fail "$failures problems with the manual page of $prefix"
passed
