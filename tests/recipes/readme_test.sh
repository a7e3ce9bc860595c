#!/usr/bin/env bash
# README.md against the built programs.
#   readme_test.sh samples SOURCE_DIR CRLFIX CRLSCAN
#     Each block after a line `<!-- sample: COMMAND -->` is exactly what COMMAND prints on
#     standard output, run by sh in the source tree with the built crlfix and crlscan first on
#     PATH. The blocks are read from README.md, so a change to either side shows here.
#   readme_test.sh setup SOURCE_DIR
#     The first code block is the two set-up commands and nothing else.
set -euo pipefail
case=$1 source=$2
readme=$source/README.md
work=$(mktemp -d /tmp/crlscan-readme-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Writes each fenced block that follows a sample line to $work/N.expected and its command to
# $work/N.command, N counting from 1; prints N.
split_samples() {
  awk -v dir="$work" '
    /^<!-- sample: .* -->$/ { command = substr($0, 14, length($0) - 17); want = 1; next }
    want && /^```/ { n++; print command > (dir "/" n ".command"); printf "" > (dir "/" n ".expected");
                     want = 0; inside = 1; next }
    want && !/^$/ { print "a sample line not followed by a block: " command > "/dev/stderr"; exit 1 }
    inside && /^```$/ { inside = 0; next }
    inside { print > (dir "/" n ".expected") }
    END { print n + 0 }' "$readme"
}

case $case in
samples)
  PATH="$(dirname "$3"):$(dirname "$4"):$PATH"
  export PATH
  count=$(split_samples)
  [ "$count" -ge 2 ] || { echo "FAILED: README.md has $count sample blocks, at least 2 expected"; exit 1; }
  failed=0
  for n in $(seq "$count"); do
    command=$(cat "$work/$n.command")
    # A command's exit status is part of what it shows (crlscan exits 1 on a fault), not a failure.
    (cd "$source" && sh -c "$command" > "$work/$n.actual" 2>/dev/null) || true
    if diff -u --label "README.md: $command" --label "printed: $command" "$work/$n.expected" "$work/$n.actual"; then
      echo "same: $command"
    else
      failed=1
    fi
  done
  [ "$failed" -eq 0 ] || { echo "FAILED: a sample block differs from what its command prints"; exit 1; }
  ;;
setup)
  expected=$'packaging/release && build/release/crlfix samples/mixed.txt\ntests/run'
  actual=$(awk '/^```/ { if (inside) exit; inside = 1; next } inside { print }' "$readme")
  [ "$actual" = "$expected" ] || { echo "FAILED: README.md's first block is"$'\n'"$actual"$'\n'"not"$'\n'"$expected"; exit 1; }
  for script in packaging/release tests/run; do
    [ -x "$source/$script" ] || { echo "FAILED: $script is not an executable file"; exit 1; }
  done
  echo "the first block is the two set-up commands"
  ;;
*)
  echo "unknown case $case"
  exit 1
  ;;
esac
