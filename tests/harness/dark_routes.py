#!/usr/bin/env python3
"""Runs a command in a private network where some addresses drop every
packet without a reply, as a firewall that filters one family would:

    dark_routes.py [--here] [--] CMD [ARG]...

Inside: new user, network and mount namespaces, like sandbox.py's (no right
over the real clock, loopback only); the nets 10.200.0.0/24 and
fd00:200::/64 routed to loopback, where an nftables rule of the namespace's
own drops every packet for the two addresses below without a reply (no
tun device, which a user may not open); and a private /etc/hosts
and /etc/gai.conf in which the resolver gives, in this order:

    v6-dropped.test   fd00:200::2 (dropped)   127.0.0.1
    v4-dropped.test   10.200.0.2 (dropped)    ::1
    v6-refused.test   ::1                     127.0.0.1
    all-dropped.test  10.200.0.2              fd00:200::2

With --here, the namespaces are the caller's own (already a sandbox, as in
e2e_win.py's), set up on the first call only. Proxy settings from outside
are dropped. The exit status is CMD's.
"""

import argparse
import os
import subprocess
import sys
import tempfile

NAMES = [
    ("fd00:200::2", "v6-dropped.test"), ("127.0.0.1", "v6-dropped.test"),
    ("10.200.0.2", "v4-dropped.test"), ("::1", "v4-dropped.test"),
    ("::1", "v6-refused.test"), ("127.0.0.1", "v6-refused.test"),
    ("fd00:200::2", "all-dropped.test"), ("10.200.0.2", "all-dropped.test"),
]
# glibc's own table, and the dark IPv4 net above everything, so that an
# IPv4 address can come first. A table given here replaces the default.
GAI_CONF = """precedence ::1/128 50
precedence ::/0 40
precedence 2002::/16 30
precedence ::/96 20
precedence ::ffff:0:0/96 10
precedence ::ffff:10.200.0.0/120 100
"""
DROPPED = ("10.200.0.2", "fd00:200::2")
TABLE = "tamrel_dark"
# Before anything else sees them: the packets come back in on loopback.
RULES = f"""table inet {TABLE} {{
  chain dark {{
    type filter hook prerouting priority raw; policy accept;
    ip daddr {DROPPED[0]} drop
    ip6 daddr {DROPPED[1]} drop
  }}
}}
"""
NFT = "/usr/sbin/nft"
PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy",
                   "NO_PROXY", "all_proxy", "ALL_PROXY")


def in_own_user_namespace():
    """False in the machine's own user namespace, whose map is the identity."""
    with open("/proc/self/uid_map") as uid_map:
        return uid_map.read().split() != ["0", "0", "4294967295"]


def cover(path, text):
    """Shows `text` at `path`, inside this mount namespace only. A cover
    already there (the sandbox's hosts file) is taken off first: its file is
    gone, and nothing can be mounted over a file that is gone."""
    subprocess.run(["umount", path], stderr=subprocess.DEVNULL)
    with tempfile.NamedTemporaryFile("w", prefix="tamrel-dark-", delete=False) as f:
        f.write(text)
    os.chmod(f.name, 0o644)
    subprocess.run(["mount", "--bind", f.name, path], check=True)
    os.unlink(f.name)  # the mount keeps it


def set_up(base_hosts):
    if subprocess.run([NFT, "list", "table", "inet", TABLE], capture_output=True).returncode == 0:
        return  # done by an earlier call in this sandbox
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # Local routes, so that a connection to them goes out at once and its
    # packets meet the rule.
    subprocess.run(["ip", "route", "add", "local", "10.200.0.0/24", "dev", "lo"], check=True)
    subprocess.run(["ip", "-6", "route", "add", "local", "fd00:200::/64", "dev", "lo"],
                   check=True)
    # A source address in each net, as a host on it would have: the
    # resolver's order (RFC 6724) prefers a destination it can match.
    subprocess.run(["ip", "addr", "add", "10.200.0.1/32", "dev", "lo"], check=True)
    subprocess.run(["ip", "-6", "addr", "add", "fd00:200::1/128", "dev", "lo", "nodad"],
                   check=True)
    subprocess.run([NFT, "-f", "-"], input=RULES, text=True, check=True)
    cover("/etc/hosts", base_hosts + "".join(f"{address} {name}\n" for address, name in NAMES))
    cover("/etc/gai.conf", GAI_CONF)


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--here", action="store_true")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")
    if args.here:
        if not in_own_user_namespace():
            parser.error("--here only inside a sandbox's own namespaces")
        with open("/etc/hosts") as hosts:
            base_hosts = hosts.read()
        set_up(base_hosts)  # with the file closed, or its cover could not come off
    elif args.inside:
        set_up("127.0.0.1 localhost\n::1 localhost\n")
    else:
        return subprocess.call(["unshare", "--user", "--map-root-user", "--net", "--mount",
                                sys.executable, os.path.abspath(__file__), "--inside", "--",
                                *command])
    for name in PROXY_VARIABLES:
        os.environ.pop(name, None)
    os.execvp(command[0], command)


if __name__ == "__main__":
    sys.exit(main())
