#!/usr/bin/env bash
# The benchmarks take only a scratch folder of their own: each refuses a
# folder that holds a user's files, a link and a file, before it has run
# anything, and leaves them as they were; take_scratch empties a folder a
# benchmark made and takes a new or empty one.
. "$(dirname "$0")/lib.sh"

. "$src/bench/scratch.sh"
mkdir "$scratch/home" "$scratch/target"
echo notes >"$scratch/home/notes.txt"
echo kept >"$scratch/target/kept.txt"
ln -s "$scratch/target" "$scratch/link"
echo file >"$scratch/file"

# Every benchmark, given each folder that is not its own.
for script in "$src"/bench/*.sh; do
  name=$(basename "$script")
  [[ $name != lib.sh && $name != scratch.sh ]] || continue
  for folder in home link file; do
    status=0
    timeout 60 bash "$script" "$scratch/$folder" >"$scratch/out" 2>&1 </dev/null || status=$?
    ((status == 1)) && grep -q '^bench: ' "$scratch/out" ||
      { cat "$scratch/out" >&2; fail "bench/$name took $folder (status $status)"; }
  done
  [[ $(cat "$scratch/home/notes.txt") == notes && $(cat "$scratch/target/kept.txt") == kept &&
     $(cat "$scratch/file") == file && -L $scratch/link ]] || fail "bench/$name changed a folder it refused"
done

# What take_scratch takes: a new folder, an empty one, one it made before
# (emptied).
for folder in new empty made; do
  case $folder in
    empty) mkdir "$scratch/empty" ;;
    made) (take_scratch "$scratch/made") && echo old >"$scratch/made/old" ;;
  esac
  (take_scratch "$scratch/$folder" && [[ $work == "$scratch/$folder" ]]) || fail "take_scratch refused $folder"
  [[ -f $scratch/$folder/$bench_mark && $(ls -A "$scratch/$folder") == "$bench_mark" ]] ||
    fail "take_scratch left $folder as: $(ls -A "$scratch/$folder")"
done
passed
