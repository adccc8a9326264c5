#!/usr/bin/env bash
# The .deb and its maintainer scripts, in a throwaway root:
#   package_test.sh CPACK CPACK_CONFIG
# Everything runs in new user, mount and network namespaces: the root is
# copy-on-write overlays of this machine's /usr, /etc and /var on a tmpfs
# that goes with the namespace, dpkg installs into it with --root and runs
# the scripts chrooted there, and nothing of this machine is changed.
# The user namespace maps ids 0-65535 onto themselves, so that the group
# the postinst creates can own a file; no capability in it is a right
# over the machine's clock.
set -euo pipefail

if [ "${1:-}" != --inside ] && [ "${1:-}" != --mapped ]; then
  [ $# -eq 2 ] || { echo "usage: package_test.sh CPACK CPACK_CONFIG" >&2; exit 2; }
  sync=$(mktemp -u)
  mkfifo "$sync"
  top=$(mktemp -d)  # a tmpfs inside; empty here
  trap 'rm -f "$sync"; rmdir "$top"' EXIT
  unshare --user --mount --net -- "$0" --inside "$sync" "$top" "$@" &
  inner=$!
  while [ "$(readlink /proc/$inner/ns/user)" = "$(readlink /proc/self/ns/user)" ]; do
    sleep 0.01
  done
  echo "0 0 65536" >/proc/$inner/uid_map
  echo "0 0 65536" >/proc/$inner/gid_map
  echo go >"$sync"
  wait $inner
  exit $?
fi

if [ "$1" = --inside ]; then
  # The first exec came before the maps: start again as the namespace's
  # root, with its capabilities.
  read -r _ <"$2"
  shift 2
  exec "$0" --mapped "$@"
fi
top=$2
cpack=$3
config=$4

fail() { echo "FAILED: $*" >&2; exit 1; }

mount -t tmpfs tmpfs "$top"
"$cpack" --config "$config" -B "$top/deb" >"$top/cpack.log" 2>&1 ||
  { cat "$top/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$top"/deb/tamrel_*.deb)
echo "built $(basename "$deb")"

root=$top/root
for dir in usr etc var; do
  mkdir -p "$top/$dir.upper" "$top/$dir.work" "$root/$dir"
  mount -t overlay overlay \
    -o "lowerdir=/$dir,upperdir=$top/$dir.upper,workdir=$top/$dir.work" "$root/$dir"
done
for link in bin sbin lib lib64; do
  if [ -L "/$link" ]; then ln -s "$(readlink "/$link")" "$root/$link"; fi
done
mkdir -p "$root/dev" "$root/proc" "$root/tmp" "$root/run"
mount --rbind /dev "$root/dev"
mount --rbind /proc "$root/proc"
mount -t tmpfs tmpfs "$root/tmp"
# This machine's own groups stay as they are, whatever the scripts do.
groups_before=$(sha256sum </etc/group)

in_root() { chroot "$root" "$@"; }
# A machine with Tamrel installed: the throwaway root starts without it.
if in_root getent group tamrel >/dev/null; then in_root groupdel tamrel; fi
dpkg_root() { dpkg --root="$root" "$@" >>"$top/dpkg.log" 2>&1 || { cat "$top/dpkg.log" >&2; fail "dpkg $*"; }; }
helper=/usr/bin/tamrel-clock

expect_installed() {
  local gid
  gid=$(in_root getent group tamrel | cut -d: -f3)
  [ -n "$gid" ] || fail "no group tamrel"
  [ "$gid" -lt 1000 ] || fail "tamrel is not a system group (gid $gid)"
  [ "$(in_root grep -c '^tamrel:' /etc/group)" = 1 ] || fail "the group is there twice"
  [ "$(stat -c '%u %g %a' "$root$helper")" = "0 $gid 750" ] ||
    fail "helper is $(stat -c '%u %g %a' "$root$helper"), not root:tamrel 0750"
  [ "$(getcap "$root$helper" | awk '{print $2}')" = "cap_sys_time=ep" ] ||
    fail "helper's capability: '$(getcap "$root$helper")'"
  [ "$(stat -c '%u %g %a' "$root/usr/bin/tamrel")" = "0 0 755" ] || fail "tamrel's mode"
  [ -z "$(getcap "$root/usr/bin/tamrel")" ] || fail "the panel holds a capability"
}

dpkg_root -i "$deb"
expect_installed
echo "installed: tamrel-clock root:tamrel 0750 cap_sys_time=ep"

# Installing again (an upgrade): the old file loses the right before it is
# replaced, even under another name.
ln "$root$helper" "$root/usr/old-tamrel-clock"
dpkg_root -i "$deb"
expect_installed
[ -z "$(getcap "$root/usr/old-tamrel-clock")" ] || fail "the replaced helper kept the right"
echo "reinstalled: the replaced file holds no right"

dpkg_root -r tamrel
[ ! -e "$root$helper" ] && [ ! -e "$root/usr/bin/tamrel" ] || fail "files left after remove"
in_root getent group tamrel >/dev/null || fail "remove took the group"
dpkg_root -P tamrel
in_root getent group tamrel >/dev/null && fail "purge left the group"
[ "$(sha256sum </etc/group)" = "$groups_before" ] || fail "this machine's /etc/group changed"
echo "removed and purged: no file, no group"
