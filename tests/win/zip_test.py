#!/usr/bin/env python3
"""The Windows download, read back: its name, its entries in order, each
the build's own file byte for byte, dated the sources' date with nothing of
the machine that built it, the notices of every library linked statically;
and the same zip made again, at another time, in another zone and umask.

    zip_test.py --zip ZIP --script windows_zip.py --epoch EPOCH --version V
                Tamrel.exe tamrel-clock.exe LICENSE NOTICES
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
import zipfile

# What the programs link statically, as the notices name them.
STATIC_LIBRARIES = ("zlib", "MinGW-w64 runtime", "winpthreads", "libstdc++", "libgcc",
                    "GCC Runtime Library Exception", "License: Zlib", "License: ZPL-2.1",
                    "License: Expat", "License: GPL-3+")

problems = []


def expect(condition, message):
    if not condition:
        problems.append(message)


def check_entries(path, folder, files, epoch):
    with zipfile.ZipFile(path) as archive:
        expect(archive.testzip() is None, "an entry fails its CRC")
        infos = archive.infolist()
        names = [info.filename for info in infos]
        want = [f"{folder}/{name}" for name in sorted(files)]
        expect(names == want, f"entries {names}, want {want}")
        # A zip's times count in steps of two seconds.
        stamp = time.gmtime(epoch - epoch % 2)[:6]
        for info in infos:
            expect(info.date_time == stamp, f"{info.filename} dated {info.date_time}")
            expect(info.create_system == 0 and info.external_attr == 0x20 and not info.extra,
                   f"{info.filename} carries the builder's modes or extra fields")
            name = info.filename.split("/", 1)[-1]
            if name in files:
                with open(files[name], "rb") as f:
                    expect(archive.read(info) == f.read(), f"{name} is not the build's file")
        notices = archive.read(f"{folder}/NOTICES.txt").decode("utf-8")
        for library in STATIC_LIBRARIES:
            expect(library in notices, f"the notices do not name {library}")


def check_made_again(args, files, folder):
    """The script, run again elsewhere, later, makes the same bytes."""
    with tempfile.TemporaryDirectory() as scratch:
        again = os.path.join(scratch, "again.zip")
        members = [f"{name}={path}" for name, path in reversed(sorted(files.items()))]
        env = dict(os.environ, TZ="Asia/Shanghai")
        subprocess.run([sys.executable, args.script, again, str(args.epoch), folder, *members],
                       check=True, env=env, preexec_fn=lambda: os.umask(0o077))
        with open(again, "rb") as a, open(args.zip, "rb") as b:
            expect(a.read() == b.read(), "the zip made again differs")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("panel")
    parser.add_argument("helper")
    parser.add_argument("license")
    parser.add_argument("notices")
    args = parser.parse_args()
    folder = f"tamrel-{args.version}-windows-x86_64"
    expect(os.path.basename(args.zip) == folder + ".zip", f"the zip is named {args.zip}")
    files = {"Tamrel.exe": args.panel, "tamrel-clock.exe": args.helper,
             "LICENSE.txt": args.license, "NOTICES.txt": args.notices}
    check_entries(args.zip, folder, files, args.epoch)
    check_made_again(args, files, folder)
    for problem in problems:
        print("FAIL:", problem)
    if not problems:
        print(f"{args.zip}: {os.path.getsize(args.zip)} bytes, as it should be")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
