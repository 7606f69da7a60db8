#!/usr/bin/env bash
# The docs check (docs.sh) fails a page whose commands do not work as
# written: run on pages of its own, one case each, it must pass the good
# one and fail each other with its message.
. "$(dirname "$0")/lib.sh"

mkdir "$scratch/prefix"
# docs_check <page's case>: docs.sh on the case's tree.
docs_check() {
  bash "$src/tests/integration/docs.sh" --source "$scratch/$1" --build "$build" \
    --scratch "$scratch/$1/check" --prefix "$scratch/prefix" page
}
# page <name> <block's commands, \n between lines> <its output block, or ->
#   <what docs.sh must say, or passed>
page() {
  local tree=$scratch/$1 commands=$2 output=$3 says=$4
  mkdir -p "$tree/docs" "$tree/support"
  : >"$tree/CMakeLists.txt"
  cp "$src/support/generators.def" "$tree/support/"
  {
    printf '<!-- check page -->\n```sh\n%b\n```\n' "$commands"
    [[ $output == - ]] || printf '\n<!-- check page output -->\n```\n%s\n```\n' "$output"
  } >"$tree/README.md"
  if [[ $says == passed ]]; then
    quiet docs_check "$1"
  else
    fails_with "$says" docs_check "$1"
  fi
}
page good 'echo one\necho two' two passed
page pipe 'false | cat\necho after' after 'did not work as written'
page failed-command 'false\necho after' after 'did not work as written'
page unset-variable 'echo "$not_set"' - 'did not work as written'
page other-output 'echo one' two 'did not work as written'
page ended-early 'exit 0' - 'ended the shell early'
passed
