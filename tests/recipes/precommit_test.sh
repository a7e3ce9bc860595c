#!/usr/bin/env bash
# The repository's .pre-commit-hooks.yaml run by pre-commit itself, against a git repository
# made here, with the built crlscan first on PATH. HOME, PRE_COMMIT_HOME and the git
# configuration all point into a temporary folder, so nothing of the user's is read or touched.
#   precommit_test.sh try-repo|install|local SOURCE_DIR CRLSCAN
set -euo pipefail
case=$1 source=$2 crlscan=$3

command -v pre-commit >/dev/null || { echo "pre-commit is not installed (tests/run installs it)"; exit 1; }
work=$(mktemp -d /tmp/crlscan-precommit-XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home PRE_COMMIT_HOME=$work/cache XDG_CONFIG_HOME=$work/home/.config
export GIT_CONFIG_NOSYSTEM=1 PRE_COMMIT_COLOR=never
PATH="$(dirname "$crlscan"):$PATH"
export PATH
mkdir -p "$HOME"
fail() { echo "FAILED: $*"; exit 1; }

git_identity() { git -C "$1" config user.name Tester && git -C "$1" config user.email tester@example.org; }

# The hook repository: a clone of the source tree's HEAD, its hooks file as this tree has it
# (committed, when the tree's differs from HEAD's), or a new repository holding just that file
# when the tree is no git work tree.
hooks=$work/hooks
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
  git clone -q "$source" "$hooks"
else
  git -c init.defaultBranch=main init -q "$hooks"
fi
git_identity "$hooks"
cp "$source/.pre-commit-hooks.yaml" "$hooks/.pre-commit-hooks.yaml"
if [ -n "$(git -C "$hooks" status --porcelain -- .pre-commit-hooks.yaml)" ]; then
  git -C "$hooks" add .pre-commit-hooks.yaml
  git -C "$hooks" commit -q -m "The hooks file of the tree under test"
fi
[ "$(crlscan --version | head -n 1)" = "$("$crlscan" --version | head -n 1)" ] || fail "crlscan on PATH is not the built one"
command -v crlscan | grep -qx "$crlscan" || fail "crlscan on PATH is $(command -v crlscan), not $crlscan"

repo=$work/repo
git -c init.defaultBranch=main init -q "$repo"
git_identity "$repo"
cd "$repo"

# Runs a command that must fail (status 1), keeping its output in $out.
refused() { if out=$("$@" 2>&1); then fail "$* succeeded:"$'\n'"$out"; fi; }
# Runs a command that must succeed, keeping its output in $out.
passes() { out=$("$@" 2>&1) || fail "$* failed:"$'\n'"$out"; }
shows() { grep -qF -- "$1" <<<"$out" || fail "the output lacks '$1':"$'\n'"$out"; }

case $case in
try-repo)
  # The check hook with its default arguments: CR LF line ends, printable ASCII. A staged name
  # that begins with '-' stays a name, after the hook's '--'.
  printf 'one\r\ntwo\n' > -lone-lf.txt
  git add -- -lone-lf.txt
  refused pre-commit try-repo "$hooks" crlscan
  shows "crlscan......"
  shows "Failed"
  shows "-lone-lf.txt:2:4: error: byte 10 (lf) not allowed"
  [ "$(cat -- -lone-lf.txt)" = "$(printf 'one\r\ntwo\n')" ] || fail "the check hook changed the file"

  git rm -q --cached -- -lone-lf.txt
  rm -- -lone-lf.txt
  printf 'one\r\ntwo\r\n' > clean.txt
  git add clean.txt
  passes pre-commit try-repo "$hooks" crlscan
  shows "Passed"
  ;;
install)
  # The repository's rule: LF line ends, UTF-8 text. The configuration is README.md's, pointed
  # at the hook repository: the fix hook repairs line ends, the check hook then reports what is
  # left.
  rev=$(git -C "$hooks" rev-parse HEAD)
  sed -n '/^# \.pre-commit-config\.yaml$/,/^```$/p' "$source/README.md" | sed '$d' |
    sed -E "s|^(  - repo: ).*|\1$hooks|; s|^(    rev: ).*|\1$rev|" > .pre-commit-config.yaml
  grep -qx "  - repo: $hooks" .pre-commit-config.yaml || fail "README.md has no .pre-commit-config.yaml block"
  grep -q "id: crlscan-fix" .pre-commit-config.yaml || fail "README.md's configuration has no crlscan-fix hook"
  git add .pre-commit-config.yaml
  passes pre-commit install
  shows "pre-commit installed at .git/hooks/pre-commit"

  printf 'caf\xc3\xa9\r\nbar\r\n' > notes.txt
  git add notes.txt .pre-commit-config.yaml
  refused git commit -q -m "CR LF line ends"
  shows "crlscan --fix"
  shows "files were modified by this hook"
  shows "notes.txt:1:6: error: CR LF line ends on all 2 line ends; expected LF"
  [ "$(git rev-list --all --count)" = 0 ] || fail "the commit was made"
  [ "$(od -An -tx1 notes.txt | tr -d ' \n')" = "$(printf 'caf\xc3\xa9\nbar\n' | od -An -tx1 | tr -d ' \n')" ] ||
    fail "notes.txt was not repaired: $(od -c notes.txt)"

  git add notes.txt
  passes git commit -q -m "LF line ends"
  [ "$(git rev-list --count HEAD)" = 1 ] || fail "no commit was made"
  [ "$(git show HEAD:notes.txt)" = "$(printf 'caf\xc3\xa9\nbar')" ] || fail "the commit holds other bytes"

  # A fault that no line end repair removes: refused by the check hook, the file kept.
  printf 'a\tb\n' > tab.txt
  git add tab.txt
  refused git commit -q -m "a tab"
  shows "tab.txt:1:2: error: byte 9 (tab) not allowed"
  [ "$(git rev-list --count HEAD)" = 1 ] || fail "the commit with a tab was made"
  [ "$(cat tab.txt)" = "$(printf 'a\tb')" ] || fail "tab.txt was changed"
  ;;
local)
  # README.md's local hook: no hook repository, the crlscan on PATH run over the staged files.
  sed -n '/^# \.pre-commit-config\.yaml: a local hook$/,/^```$/p' "$source/README.md" | sed '$d' > .pre-commit-config.yaml
  grep -q "repo: local" .pre-commit-config.yaml || fail "README.md has no local hook block"
  passes pre-commit install
  printf 'one\r\n' > -crlf.txt
  git add -- -crlf.txt .pre-commit-config.yaml
  refused git commit -q -m "CR LF line ends"
  shows "-crlf.txt:1:4: error: byte 13 (cr) not allowed"
  [ "$(git rev-list --all --count)" = 0 ] || fail "the commit was made"
  printf 'one\n' > -crlf.txt
  git add -- -crlf.txt
  passes git commit -q -m "LF line ends"
  [ "$(git rev-list --count HEAD)" = 1 ] || fail "no commit was made"
  ;;
*)
  fail "unknown case $case"
  ;;
esac
echo "passed: $case"
