#!/usr/bin/env bash
# Runs a command where it cannot change this machine's clock and reaches no
# network but its own loopback:
#   run_sandboxed.sh [--host NAME]... [--own-x] [--] CMD [ARG]...
# Inside: a new user namespace (it holds no right over the real clock), a
# private network namespace with only loopback up, and a private /etc/hosts
# in which every NAME resolves to 127.0.0.1. With --own-x, X sockets and
# compiled keymaps are the sandbox's own too, for a command that starts its
# own X server: servers started together in other sandboxes can then
# neither take its display number nor overwrite its keymap. The exit status
# is CMD's.
set -euo pipefail
hosts=()
own_x=0
while [ $# -gt 0 ]; do
  case "$1" in
    --host) hosts+=("$2"); shift 2 ;;
    --own-x) own_x=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: run_sandboxed.sh [--host NAME]... CMD [ARG]..." >&2; exit 2; }
hostsfile=$(mktemp)
trap 'rm -f "$hostsfile"' EXIT
{
  echo "127.0.0.1 localhost"
  echo "::1 localhost"
  for h in "${hosts[@]}"; do echo "127.0.0.1 $h"; done
} >"$hostsfile"
chmod 644 "$hostsfile"
unshare --user --map-root-user --net --mount bash -c '
  set -e
  ip link set lo up
  mount --bind "$0" /etc/hosts
  if [ "$1" = 1 ]; then
    mkdir -p /tmp/.X11-unix
    mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
    if [ -d /var/lib/xkb ]; then mount -t tmpfs -o mode=755 tmpfs /var/lib/xkb; fi
  fi
  shift
  exec "$@"' "$hostsfile" "$own_x" "$@"
