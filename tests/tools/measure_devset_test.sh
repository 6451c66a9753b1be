#!/usr/bin/env bash
# measure_devset refuses, naming the file and row, what it cannot score: a
# pipe named like a set (it would wait on it for ever) and a set that mixes
# rows of correct input with rows of typos.
set -u
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
passed=0
failed=0
expect() {  # name, expected message, arguments...
  local name=$1 message=$2
  shift 2
  local output
  output=$(timeout 20 "$tool" "$@" 2>&1 >/dev/null)
  local status=$?
  if [ "$status" -ne 1 ] || [ "$output" != "$message" ]; then
    echo "FAIL $name: status $status, said: $output"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
}
mkdir "$dir/sets"
mkfifo "$dir/sets/pipe.tsv"
printf 'typed\tintended\tswap\ncorrect\tth_word\n' > "$dir/mixed.tsv"
expect "a pipe" "$dir/sets/pipe.tsv: not a regular file" "$dir/sets/pipe.tsv"
expect "a pipe in a folder" "$dir/sets/pipe.tsv: not a regular file" "$dir/sets"
expect "mixed rows" "$dir/mixed.tsv:2: a row of 2 fields, but row 1 has 3: one kind of row per file" "$dir/mixed.tsv"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
