#!/usr/bin/env bash
# Debian's and freedesktop's own checkers on the .deb and what it installs:
#   lint_test.sh DEB
# Any finding of lintian at warning or error level, or any of the desktop
# file's or the AppStream metadata's checkers, fails the test. Nothing is
# installed: the package is only unpacked into a temporary folder.
set -euo pipefail
deb=$1

fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in lintian desktop-file-validate appstreamcli dpkg-deb; do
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

# Each checker is judged by its exit status and the tags it gives, never by
# its text, which follows the locale.
echo "== desktop-file-validate"
desktops=("$tree"/usr/share/applications/*.desktop)
[ -f "${desktops[0]}" ] || fail "no desktop file"
status=0
out=$(desktop-file-validate "${desktops[@]}" 2>&1) || status=$?
[ "$status" = 0 ] || fail "desktop-file-validate (status $status): $out"
! grep -E ': (error|warning|hint): ' <<<"$out" || fail "desktop-file-validate has findings"
echo "clean: ${desktops[*]#"$tree"}"

# Offline: the screenshot's address is not fetched. Every tag fails,
# pedantic ones included.
echo "== appstreamcli"
metainfo=("$tree"/usr/share/metainfo/*.metainfo.xml)
[ -f "${metainfo[0]}" ] || fail "no AppStream metainfo"
for check in "validate ${metainfo[*]}" "validate-tree $tree"; do
  status=0
  # shellcheck disable=SC2086  # the command and its files, split on purpose
  out=$(appstreamcli $check --no-net --pedantic --format yaml 2>&1) || status=$?
  [ "$status" = 0 ] || fail "appstreamcli ${check%% *} (status $status): $out"
  ! grep -E '^- tag: ' <<<"$out" || fail "appstreamcli ${check%% *} has findings: $out"
done
echo "clean: ${metainfo[*]#"$tree"}"

echo "== the icon at every size"
icons=$tree/usr/share/icons/hicolor
for size in 16 24 32 48 64 128 256; do
  png=$icons/${size}x$size/apps/tamrel.png
  [ -f "$png" ] || fail "no ${size}x$size icon"
  file -b "$png" | grep -q "^PNG image data, $size x $size," ||
    fail "${size}x$size icon is $(file -b "$png")"
done
grep -q '<svg' "$icons/scalable/apps/tamrel.svg" || fail "no scalable icon"
echo "hicolor 16 24 32 48 64 128 256 and scalable"
