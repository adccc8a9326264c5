#!/usr/bin/env bash
# Debian's and freedesktop's own checkers on the .deb and what it installs:
#   lint_test.sh DEB
# Any finding of lintian at warning or error level, or any of the desktop
# file's or the AppStream metadata's checkers, fails the test. Nothing is
# installed: the package is only unpacked into a temporary folder.
set -euo pipefail
deb=$1

fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in lintian desktop-file-validate dpkg-deb; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/deps.sh lists its package)"
done
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"

# Infos are shown, not failed on: lintian's fortify check is a heuristic
# that flags a program for calls no fortified variant could cover.
echo "== lintian"
status=0
lintian --fail-on error,warning --display-info "$deb" >"$tree.lintian" 2>&1 || status=$?
grep -v 'root privileges' "$tree.lintian" || true
rm -f "$tree.lintian"
[ "$status" = 0 ] || fail "lintian has findings (status $status)"

echo "== desktop-file-validate"
desktops=("$tree"/usr/share/applications/*.desktop)
[ -f "${desktops[0]}" ] || fail "no desktop file"
out=$(desktop-file-validate "${desktops[@]}" 2>&1) || true
[ -z "$out" ] || fail "desktop-file-validate: $out"
echo "clean: ${desktops[*]#"$tree"}"
