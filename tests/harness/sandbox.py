#!/usr/bin/env python3
"""Runs a command where it cannot change this machine's clock and reaches no
network but its own loopback:

    sandbox.py [--host NAME]... [--own-x] [--pid] [--] CMD [ARG]...

Inside: a new user namespace (it holds no right over the real clock), a
private network namespace with only loopback up, and a private /etc/hosts
in which every NAME resolves to 127.0.0.1. With --own-x, the X sockets and
compiled keymaps are the sandbox's own too, for a command that starts its
own X server: servers started together in other sandboxes can then neither
take its display number nor overwrite its keymap. With --pid, a pid
namespace too, so that everything the command started ends with it. Proxy
settings from outside are dropped. The exit status is CMD's.
"""

import argparse
import os
import subprocess
import sys
import tempfile

XKM_DIR = "/var/lib/xkb"  # where Debian's Xvfb writes the keymaps it compiles
SYSTEM_TOOLS = ("/usr/sbin", "/sbin")
PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy",
                   "NO_PROXY", "all_proxy", "ALL_PROXY")


def private_dir(path, mode):
    """Covers `path` with an empty tmpfs seen only inside this sandbox."""
    os.makedirs(path, mode=mode, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"mode={mode:o}", "tmpfs", path], check=True)


def set_up(hosts, own_x):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    with tempfile.NamedTemporaryFile("w", prefix="tamrel-hosts-", delete=False) as f:
        f.write("127.0.0.1 localhost\n::1 localhost\n")
        f.writelines(f"127.0.0.1 {name}\n" for name in hosts)
    os.chmod(f.name, 0o644)
    subprocess.run(["mount", "--bind", f.name, "/etc/hosts"], check=True)
    os.unlink(f.name)  # the mount keeps it
    if own_x:
        private_dir("/tmp/.X11-unix", 0o1777)
        if os.path.isdir(XKM_DIR):
            private_dir(XKM_DIR, 0o755)
    for name in PROXY_VARIABLES:
        os.environ.pop(name, None)
    with_system_tools()


def with_system_tools():
    """The system's tools (setcap, nft) are on PATH for a user too."""
    path = os.environ.get("PATH", "/usr/bin:/bin").split(":")
    os.environ["PATH"] = ":".join([*path, *(d for d in SYSTEM_TOOLS if d not in path)])


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--host", action="append", default=[])
    parser.add_argument("--own-x", action="store_true")
    parser.add_argument("--pid", action="store_true")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")
    if args.inside:
        set_up(args.host, args.own_x)
        os.execvp(command[0], command)
    unshare = ["unshare", "--user", "--map-root-user", "--net", "--mount"]
    if args.pid:
        unshare += ["--pid", "--fork", "--mount-proc"]
    options = [f"--host={name}" for name in args.host] + ["--own-x"] * args.own_x
    return subprocess.call([*unshare, sys.executable, os.path.abspath(__file__), "--inside",
                            *options, "--", *command])


if __name__ == "__main__":
    sys.exit(main())
