#!/usr/bin/env bash
# The .deb and its maintainer scripts, in throwaway roots:
#   package_test.sh DEB MODULE_FROM_BINDIR
# MODULE_FROM_BINDIR: where the panel looks for its page reader, from the
# programs' folder.
# Everything runs in new user, mount and network namespaces: each root is
# copy-on-write overlays of this machine's /usr, /etc and /var on a tmpfs
# that goes with the namespace, dpkg installs into it with --root and runs
# the scripts chrooted there, and nothing of this machine is changed.
# The user namespace maps ids 0-65535 (tests/harness/wide_ids.py), so that
# the group the postinst creates can own a file; no capability in it is a
# right over the machine's clock.
set -euo pipefail
PATH=$PATH:/usr/sbin:/sbin  # getcap, setcap, addgroup for a user too
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != --mapped ]; then
  [ $# -eq 2 ] || { echo "usage: package_test.sh DEB MODULE_FROM_BINDIR" >&2; exit 2; }
  for tool in dpkg dpkg-deb getcap setcap addgroup unshare; do
    command -v "$tool" >/dev/null ||
      { echo "FAILED: $tool is missing (tools/deps.sh lists its package)" >&2; exit 1; }
  done
  # No id outside that owns files is mapped: the namespace reads this
  # script and the package from copies anyone may read.
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  chmod 755 "$stage"
  install -m 755 "$0" "$stage/package_test.sh"
  install -m 644 "$1" "$stage/$(basename "$1")"
  mkdir "$stage/top"  # a tmpfs inside; empty here
  status=0
  python3 "$here/../harness/wide_ids.py" --private "$stage/top" -- \
    "$stage/package_test.sh" --mapped "$stage/top" "$stage/$(basename "$1")" "$2" || status=$?
  exit $status
fi
top=$2
deb=$3
module=$(realpath -m "/usr/bin/$4/tamrel-page.so")

fail() { echo "FAILED: $*" >&2; exit 1; }

# This machine's own groups stay as they are, whatever the scripts do.
groups_before=$(sha256sum </etc/group)
helper=/usr/bin/tamrel-clock
package_dirs=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ { sub("^\\./", "", $6); print $6 }')

# A new throwaway root for each case; $root names the current one. No id
# outside that owns this machine's files is mapped here, so nothing of
# theirs may be written, even in an overlay: /etc is a copy (its secret
# files made anew), and what dpkg and the scripts change in /usr and /var
# is made in the upper layers beforehand.
export HOME=$top
roots=0
new_root() {
  roots=$((roots + 1))
  root=$top/$roots/root
  local dir link
  for dir in usr var; do
    mkdir -p "$top/$roots/$dir.upper" "$top/$roots/$dir.work" "$root/$dir"
  done
  copy_etc "$root/etc"
  # Every directory the package writes in, new or not. (An overlay mounted
  # in a user namespace cannot rename a directory either, as dpkg does to
  # put a new one in place.)
  for dir in $package_dirs; do
    mkdir -p "$top/$roots/${dir%%/*}.upper/${dir#*/}"
  done
  copy_dpkg_database "$top/$roots/var.upper/lib/dpkg"
  mkdir -p "$top/$roots/var.upper/log" "$top/$roots/var.upper/cache"
  for dir in usr var; do
    mount -t overlay overlay \
      -o "lowerdir=/$dir,upperdir=$top/$roots/$dir.upper,workdir=$top/$roots/$dir.work" \
      "$root/$dir"
  done
  for link in bin sbin lib lib64; do
    if [ -L "/$link" ]; then ln -s "$(readlink "/$link")" "$root/$link"; fi
  done
  mkdir -p "$root/dev" "$root/proc" "$root/tmp" "$root/run"
  mount --rbind /dev "$root/dev"
  mount --rbind /proc "$root/proc"
  mount -t tmpfs tmpfs "$root/tmp"
  # A machine with Tamrel installed: the throwaway root starts without it.
  if in_root getent group tamrel >/dev/null; then in_root groupdel tamrel; fi
  log=$top/$roots/dpkg.log
}

# What of /etc may be read, and the shadow files, which may not, made from
# the users and groups with every password locked.
copy_etc() {
  mkdir -p "$1"
  cp -rdT --preserve=mode,links,timestamps /etc "$1" 2>/dev/null || true
  awk -F: '{ print $1 ":*:19000:0:99999:7:::" }' /etc/passwd >"$1/shadow"
  awk -F: '{ print $1 ":!::" $4 }' /etc/group >"$1/gshadow"
  chmod 640 "$1/shadow" "$1/gshadow"
  rm -f "$1/shadow-" "$1/gshadow-" "$1/.pwd.lock"
}

# The database, but for the packages' own files, which dpkg only reads
# (their folder is made, for the package's).
copy_dpkg_database() {
  mkdir -p "$1/info"
  tar -C /var/lib/dpkg --exclude=./info --exclude=./lock --exclude=./lock-frontend \
    --exclude=./triggers/Lock -cf - . | tar -C "$1" --no-same-owner -xf -
  touch "$1/lock" "$1/lock-frontend" "$1/triggers/Lock"
}

in_root() { chroot "$root" "$@"; }
dpkg_root() { dpkg --root="$root" "$@" >>"$log" 2>&1 || { cat "$log" >&2; fail "dpkg $*"; }; }
mode_of() { stat -c '%u %g %a' "$root$1"; }
cap_of() { getcap "$root$1" | awk '{print $2}'; }
gid_of_tamrel() { in_root getent group tamrel | cut -d: -f3; }

expect_installed() {
  local gid
  gid=$(gid_of_tamrel)
  [ -n "$gid" ] || fail "no group tamrel"
  [ "$gid" -lt 1000 ] || fail "tamrel is not a system group (gid $gid)"
  [ "$(in_root grep -c '^tamrel:' /etc/group)" = 1 ] || fail "the group is there twice"
  [ "$(mode_of $helper)" = "0 $gid 750" ] ||
    fail "helper is $(mode_of $helper), not root:tamrel 0750"
  [ "$(cap_of $helper)" = "cap_sys_time=ep" ] || fail "helper's capability: '$(cap_of $helper)'"
  [ "$(mode_of /usr/bin/tamrel)" = "0 0 755" ] || fail "tamrel's mode"
  [ -z "$(cap_of /usr/bin/tamrel)" ] || fail "the panel holds a capability"
  [ "$(mode_of "$module")" = "0 0 644" ] || fail "no page reader where the panel looks ($module)"
}

# Installed, but the helper holds no right: as dpkg unpacked it (or as an
# override says), and the postinst said why.
expect_no_right() {
  local mode=$1 why=$2
  [ "$(mode_of $helper)" = "$mode" ] || fail "helper is $(mode_of $helper), not $mode"
  [ -z "$(cap_of $helper)" ] || fail "helper holds $(cap_of $helper)"
  grep -q "$why" "$log" || { cat "$log" >&2; fail "the postinst did not say '$why'"; }
  in_root dpkg-query -W -f='${Status}' tamrel | grep -q 'install ok installed' ||
    fail "the package is not configured"
}

echo "== install, upgrade, remove, purge"
new_root
dpkg_root -i "$deb"
expect_installed
echo "installed: tamrel-clock root:tamrel 0750 cap_sys_time=ep"
# Installing again (an upgrade): the old file loses the right before it is
# replaced, even under another name.
ln "$root$helper" "$root/usr/old-tamrel-clock"
dpkg_root -i "$deb"
expect_installed
[ -z "$(cap_of /usr/old-tamrel-clock)" ] || fail "the replaced helper kept the right"
echo "reinstalled: the replaced file holds no right"
gid=$(gid_of_tamrel)
dpkg_root -r tamrel
[ ! -e "$root$helper" ] && [ ! -e "$root/usr/bin/tamrel" ] && [ ! -e "$root$module" ] ||
  fail "files left after remove"
[ "$(gid_of_tamrel)" = "$gid" ] || fail "remove took the group"
dpkg_root -P tamrel
[ ! -e "$root/usr/share/doc/tamrel" ] || fail "files left after purge"
# Debian leaves system groups on purge: files elsewhere may still be owned
# by it.
[ "$(gid_of_tamrel)" = "$gid" ] || fail "purge took the group"
echo "removed and purged: no file; the system group stays"

echo "== a group named tamrel that is not a system group gets nothing"
# A user's own group (as adduser makes for bob), and one an administrator
# made among the users' groups: neither is the package's to hand out.
for row in "bob 1500" "alice 1600"; do
  set -- $row
  new_root
  in_root groupadd -g "$2" tamrel
  in_root useradd -M -N -g tamrel "$1"
  dpkg_root -i "$deb"
  expect_no_right "0 0 755" "not a system group"
  [ "$(gid_of_tamrel)" = "$2" ] || fail "the group changed"
  echo "group tamrel of gid $2 ($1's): helper root:root 0755 without the right"
done

echo "== an administrator's system group tamrel is used, and kept on purge"
new_root
in_root groupadd --system tamrel
in_root useradd -M -N -G tamrel alice
gid=$(gid_of_tamrel)
dpkg_root -i "$deb"
expect_installed
[ "$(gid_of_tamrel)" = "$gid" ] || fail "the group was made again"
dpkg_root -P tamrel
[ "$(in_root getent group tamrel)" = "tamrel:x:$gid:alice" ] ||
  fail "purge changed the group: '$(in_root getent group tamrel)'"
echo "the group (gid $gid, with alice) served and stayed"

echo "== dpkg-statoverride: only a file that others cannot run gets the right"
# mode, then what the helper must be after the install ("" for no right).
for row in "root root 0755|0 0 755|" "root tamrel 0751|0 G 751|" \
           "root tamrel 0770|0 G 770|" "root root 0700|0 0 700|cap_sys_time=ep" \
           "root tamrel 0754|0 G 754|cap_sys_time=ep"; do
  IFS='|' read -r override want cap <<<"$row"
  new_root
  in_root groupadd --system tamrel
  # Written by number, as dpkg --root reads names from this machine's
  # groups (dpkg-statoverride would write the name).
  read -r owner group mode <<<"${override/tamrel/#$(gid_of_tamrel)}"
  echo "$owner $group ${mode#0} $helper" >>"$root/var/lib/dpkg/statoverride"
  dpkg_root -i "$deb"
  want=${want/G/$(gid_of_tamrel)}
  if [ -n "$cap" ]; then
    [ "$(mode_of $helper)" = "$want" ] && [ "$(cap_of $helper)" = "$cap" ] ||
      fail "override $override: helper is $(mode_of $helper) '$(cap_of $helper)'"
  else
    expect_no_right "$want" "lets others run or change it"
  fi
  echo "override $override: helper $want ${cap:-without the right}"
done

echo "== a failed upgrade leaves the installed version its right"
# A later version whose preinst fails: dpkg has the old prerm take the
# right away, then calls the old postinst with abort-upgrade.
new_root
dpkg_root -i "$deb"
expect_installed
next=$top/next
dpkg-deb -R "$deb" "$next"
sed -i 's/^Version: .*/Version: 99.0.0/' "$next/DEBIAN/control"
printf '#!/bin/sh\nexit 1\n' >"$next/DEBIAN/preinst"
chmod 0755 "$next/DEBIAN/preinst"
dpkg-deb --root-owner-group -b "$next" "$top/next.deb" >/dev/null
if dpkg --root="$root" -i "$top/next.deb" >>"$log" 2>&1; then fail "the broken upgrade went through"; fi
status=$(in_root dpkg-query -W -f='${Version} ${Status}' tamrel)
[ "$status" = "$(dpkg-deb -f "$deb" Version) install ok installed" ] ||
  fail "after the broken upgrade: $status"
expect_installed
echo "the upgrade failed; the installed helper has its right back"

[ "$(sha256sum </etc/group)" = "$groups_before" ] || fail "this machine's /etc/group changed"
echo "this machine's groups are unchanged"
