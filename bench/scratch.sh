# Sourced by every benchmark: take_scratch <folder> makes <folder> the
# benchmark's scratch folder, emptied, and sets $work to its absolute path.
# A folder is emptied only where a benchmark made it (it holds the mark
# file) or it is empty; any other folder, or a link, is refused, so that a
# wrong argument never removes a user's files.
bench_mark=.desgen-bench-scratch
take_scratch() {
  local folder=$1
  if [[ -L $folder ]] || { [[ -e $folder ]] && [[ ! -d $folder ]]; }; then
    echo "bench: $folder is no folder of a benchmark's own; give a new or empty folder" >&2
    exit 1
  fi
  if [[ -d $folder && -n $(ls -A "$folder") && ! -f $folder/$bench_mark ]]; then
    echo "bench: $folder holds files and no $bench_mark, so no benchmark made it; give a new or empty folder" >&2
    exit 1
  fi
  if [[ -d $folder ]]; then
    # The mark goes last, so that an emptying cut short is retried.
    find "$folder" -mindepth 1 -maxdepth 1 ! -name "$bench_mark" -exec rm -rf {} +
  fi
  mkdir -p "$folder"
  : >"$folder/$bench_mark"
  work=$(cd "$folder" && pwd)
}
