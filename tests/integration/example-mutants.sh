#!/usr/bin/env bash
# The example consumer notices a wrong fragment: examples/consumer/main.c,
# compiled straight against copies of the six fragments in which one line
# that carries bits is deleted or one of its bit numbers changed by one,
# must print other lines than its expected.txt, or not compile.
#   example-mutants.sh ... [<mutants per fragment> [<seed>]]
# Half the mutants of a fragment delete a line, half change a number, each
# on lines drawn with the seed, so a run is repeatable.  (The builds of the
# examples check the fragments' digests and would refuse every mutant, so
# main.c is compiled here by hand.)
. "$(dirname "$0")/lib.sh"

per_fragment=${args[0]:-24} seed=${args[1]:-1}
need cc gcc
main=$src/examples/consumer/main.c
compile() { cc -std=c99 -isystem "$1" $strict -o "$2" "$main"; }

# Unchanged, it prints what it expects, so that any other output is the
# mutant's doing.
quiet compile "$build/generated" "$scratch/consumer"
prints_expected "the example" "$scratch/consumer"

# The numbers of a fragment that carry bits: every entry of a table line,
# and in a statement the bit numbers (after <<).  Comments, the banner,
# declarations and the clearing lines carry none.  With list=1 it prints
# "<line> <number>..." for each line that has some; with line=L number=K
# by=D the file with the Kth number of line L changed by D.
bit_numbers='{
  text = $0; tail = ""
  if ((c = index(text, "/*")) > 0) { tail = substr(text, c); text = substr(text, 1, c - 1) }
  statement = text ~ /^[ \t]*if \(/
  table = text ~ /^[ \t0-9,};]*$/
  out = ""; found = ""; k = 0
  while ((statement || table) && match(text, /[0-9]+/)) {
    before = substr(text, 1, RSTART - 1); digits = substr(text, RSTART, RLENGTH)
    text = substr(text, RSTART + RLENGTH)
    if (table || before ~ /<< *$/) {
      found = found " " digits
      if (NR == line && ++k == number) digits += by
    }
    out = out before digits
  }
  if (list) { if (found != "") print NR found }
  else print out text tail
}'

# A linear congruential generator, the same in every bash and on every
# machine: draw <n> sets drawn to a number from 0 to n - 1.
state=0
draw() {
  state=$(((state * 1103515245 + 12345) % 2147483648))
  drawn=$(((state >> 16) % $1))
}
# shuffled <n>: sets order to 0 ... n - 1 in drawn order.
shuffled() {
  local i j t
  order=()
  for ((i = 0; i < $1; ++i)); do order+=("$i"); done
  for ((i = $1 - 1; i > 0; --i)); do
    draw $((i + 1)); j=$drawn
    t=${order[i]}; order[i]=${order[j]}; order[j]=$t
  done
}

# mutant <fragment> <description>: a folder of the six fragments for one
# mutant, the given one to be written by the caller into $dir.
count=0
mutant() {
  dir=$scratch/mutants/$(printf '%03d' "$count")
  count=$((count + 1))
  mkdir -p "$dir"
  cp "${fragments[@]/#/$build/generated/}" "$dir/"
  rm "$dir/$1"
  printf '%s\n' "$2" >"$dir/what"
}

for index in "${!fragments[@]}"; do
  fragment=${fragments[index]}
  original=$build/generated/$fragment
  mapfile -t bit_lines < <(awk -v list=1 "$bit_numbers" "$original")
  ((${#bit_lines[@]} > 0)) || fail "no lines that carry bits in $original"
  half=$((per_fragment / 2))
  ((half <= ${#bit_lines[@]})) || half=${#bit_lines[@]}
  state=$((seed * 8 + index))

  shuffled ${#bit_lines[@]}
  for pick in "${order[@]:0:half}"; do
    read -r line _ <<<"${bit_lines[pick]}"
    mutant "$fragment" "$fragment line $line deleted: $(sed -n "${line}p" "$original")"
    sed "${line}d" "$original" >"$dir/$fragment"
  done

  shuffled ${#bit_lines[@]}
  for pick in "${order[@]:0:half}"; do
    read -r line numbers <<<"${bit_lines[pick]}"
    read -r -a numbers <<<"$numbers"
    draw ${#numbers[@]}; number=$drawn
    draw 2; by=$((drawn ? 1 : -1))
    old=${numbers[number]}
    mutant "$fragment" "$fragment line $line: $old changed to $((old + by))"
    awk -v line="$line" -v number=$((number + 1)) -v by="$by" "$bit_numbers" "$original" >"$dir/$fragment"
    if cmp -s "$original" "$dir/$fragment"; then fail "$(cat "$dir/what") left the file as it was"; fi
  done
done

# try <mutant folder>: compiles and runs main.c against it, and writes into
# <folder>/noticed how the mutant shows, or nothing when it does not.
try() {
  local dir=$1
  if ! compile "$dir" "$dir/consumer" >"$dir/cc.log" 2>&1; then
    # Only a compiler's error stops a compile; a compiler that died did not.
    if grep -q 'error:' "$dir/cc.log"; then echo 'stops the compile'; fi
  elif ! "$dir/consumer" >"$dir/out" 2>&1; then
    echo 'the example fails'
  elif ! cmp -s "$expected" "$dir/out"; then
    echo 'changes the output'
  fi >"$dir/noticed"
}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
for dir in "$scratch"/mutants/*/; do
  while (($(jobs -pr | wc -l) >= jobs)); do wait -n || true; done
  try "${dir%/}" &
done
wait

noticed=0 missed=''
for dir in "$scratch"/mutants/*; do
  [[ -f $dir/noticed ]] || fail "no result for $(cat "$dir/what") in $dir"
  if [[ -s $dir/noticed ]]; then
    noticed=$((noticed + 1))
  elif [[ -z $missed ]]; then
    missed=$dir
  fi
done
echo "$check: noticed $noticed of $count mutants (seed $seed)"
[[ -z $missed ]] || fail "not noticed: $(cat "$missed/what") (in $missed)"
passed
