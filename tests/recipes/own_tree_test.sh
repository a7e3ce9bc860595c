#!/usr/bin/env bash
# The README's recipes for a whole repository, run on this project's own tree with the built
# crlscan first on PATH and no options beyond the recipe's: they pass (exit status 0).
#   own_tree_test.sh ls-files|pre-commit SOURCE_DIR CRLSCAN
# Exits 77 (skipped) when the tree is no git work tree, as in an unpacked source archive.
set -euo pipefail
case=$1 source=$2 crlscan=$3
readme=$source/README.md
git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a git work tree"; exit 77; }
work=$(mktemp -d /tmp/crlscan-own-tree-XXXXXX)
trap 'rm -rf "$work"' EXIT
PATH="$(dirname "$crlscan"):$PATH"
export PATH
fail() { echo "FAILED: $*"; exit 1; }

case $case in
ls-files)
  # The GitLab job's last line: every file git tracks.
  recipe=$(sed -n 's/^    - \(git ls-files -z | crlscan .*\)$/\1/p' "$readme")
  [ -n "$recipe" ] || fail "README.md has no git ls-files step in its GitLab job"
  (cd "$source" && sh -c "$recipe") || fail "$recipe exits $?"
  echo "passed: $recipe"
  ;;
pre-commit)
  command -v pre-commit >/dev/null || fail "pre-commit is not installed (tests/run installs it)"
  export HOME=$work/home PRE_COMMIT_HOME=$work/cache XDG_CONFIG_HOME=$work/home/.config PRE_COMMIT_COLOR=never
  mkdir -p "$HOME"
  # README.md's local hook over every file of the tree, as a commit of them all would run it.
  sed -n '/^# \.pre-commit-config\.yaml: a local hook$/,/^```$/p' "$readme" | sed '$d' > "$work/config.yaml"
  grep -q "repo: local" "$work/config.yaml" || fail "README.md has no local hook block"
  (cd "$source" && pre-commit run --all-files --config "$work/config.yaml") || fail "the local hook fails on this tree"
  echo "passed: the local hook"
  ;;
*)
  fail "unknown case $case"
  ;;
esac
