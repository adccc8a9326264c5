#!/usr/bin/env python3
"""Maps many ids into a new user namespace, for the tests that need users
other than its root, whoever runs them:

    wide_ids.py [--private DIR] [--] CMD [ARG]...

runs CMD as root of new user, mount and network namespaces that map many
ids; with --private, a tmpfs of the namespace's own covers DIR, which
becomes TMPDIR. The exit status is CMD's, or 77 with one line saying why
when this machine cannot make the namespace.

Inside, ids 0 to COUNT - 1 are ids outside that belong to no one here: the
invoking user's subordinate ids (/etc/subuid and /etc/subgid, written with
newuidmap and newgidmap from Debian's uidmap), or for root without any,
ids from DIRECT_BASE on, which root may map itself. Root of the namespace
is therefore never root outside, and a file capability set inside means
nothing outside. No id outside that owns files here is mapped, so what
the namespace needs of the tree must be copied where anyone may read it
(the tree may be in a home only its owner enters).
"""

import argparse
import ctypes
import os
import pwd
import shutil
import subprocess
import sys

COUNT = 65536
DIRECT_BASE = 100000  # root's own choice when it has no subordinate ids
SKIPPED = 77
CLONE_NEWNS, CLONE_NEWUSER, CLONE_NEWNET = 0x00020000, 0x10000000, 0x40000000


class Unavailable(Exception):
    """This machine cannot make the namespace; the message says what to add."""


def subordinate_start(path, user, uid):
    """The first id of a range of COUNT ids that `path` gives the user, or None."""
    try:
        with open(path) as table:
            for line in table:
                fields = line.strip().split(":")
                if len(fields) == 3 and fields[0] in (user, str(uid)) and int(fields[2]) >= COUNT:
                    return int(fields[1])
    except FileNotFoundError:
        pass
    return None


def plan():
    """[(kind, tool or None, first id outside)] for "uid" and "gid"."""
    uid = os.getuid()
    try:
        user = pwd.getpwuid(uid).pw_name
    except KeyError:
        user = str(uid)
    rows = []
    for kind, table in (("uid", "/etc/subuid"), ("gid", "/etc/subgid")):
        start = subordinate_start(table, user, uid)
        tool = shutil.which(f"new{kind}map", path="/usr/bin:/bin")
        if start is not None and tool is None and uid != 0:
            raise Unavailable(f"new{kind}map is missing: install Debian's uidmap")
        if start is None:
            if uid != 0:
                raise Unavailable(f"{user} has no {COUNT} subordinate {kind}s in {table}: "
                                  f"add them with `usermod --add-sub{kind}s "
                                  f"100000-{100000 + COUNT - 1} {user}`")
            start, tool = DIRECT_BASE, None
        rows.append((kind, tool if uid != 0 else None, start))
    return rows


def write_maps(pid):
    """Maps `pid`'s new user namespace (it must not have been mapped yet)."""
    for kind, tool, start in plan():
        if tool:
            subprocess.run([tool, str(pid), "0", str(start), str(COUNT)], check=True)
        else:
            with open(f"/proc/{pid}/{kind}_map", "w") as f:
                f.write(f"0 {start} {COUNT}\n")


def user_namespaces_problem():
    """Why this kernel gives a user no new user namespace, or None."""
    for path, bad in (("/proc/sys/kernel/unprivileged_userns_clone", "0"),
                      ("/proc/sys/user/max_user_namespaces", "0")):
        try:
            with open(path) as f:
                if f.read().strip() == bad:
                    return f"user namespaces are off ({path} is {bad}): set it with sysctl"
        except FileNotFoundError:
            pass
    return None


def unavailable():
    """Why this machine cannot make the namespace, or None."""
    try:
        plan()
    except Unavailable as missing:
        return user_namespaces_problem() or str(missing)
    return user_namespaces_problem()


def run(command, private=None):
    """Runs `command` as the namespace's root and gives its exit status.
    The child takes that root before its exec, so that the exec keeps
    root's capabilities in the namespace (its own uid is not among the
    mapped ones)."""
    problem = unavailable()
    if problem:
        print(f"SKIP: {problem}", flush=True)
        return SKIPPED
    ready_r, ready_w = os.pipe()
    go_r, go_w = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            os.close(ready_r)
            os.close(go_w)
            libc = ctypes.CDLL(None, use_errno=True)
            if libc.unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) == 0:
                os.write(ready_w, b"1")
                if os.read(go_r, 1) == b"1":
                    become_root(libc, private)
                    os.execvp(command[0], command)
        finally:
            os._exit(125)
    os.close(ready_w)
    os.close(go_r)
    try:
        if os.read(ready_r, 1) == b"1":
            write_maps(child)
            os.write(go_w, b"1")
    finally:
        os.close(go_w)
        _, status = os.waitpid(child, 0)
    return os.waitstatus_to_exitcode(status)


def become_root(libc, private):
    os.setgroups([])
    os.setresgid(0, 0, 0)
    os.setresuid(0, 0, 0)
    if private:
        # What the users in here leave (Qt's runtime directory, say) goes
        # with the namespace.
        if libc.mount(b"tmpfs", private.encode(), b"tmpfs", 0, b"mode=1777") != 0:
            os._exit(125)
        os.environ["TMPDIR"] = private


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--private")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")
    return run(command, args.private)


if __name__ == "__main__":
    sys.exit(main())
