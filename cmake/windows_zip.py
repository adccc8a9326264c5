#!/usr/bin/env python3
"""Writes the Windows download, a zip that two builds of the same sources
make byte for byte alike:

    windows_zip.py OUT.zip EPOCH FOLDER NAME=FILE...

Every entry is FOLDER/NAME, in the order of their names, dated EPOCH (the
sources' date, in UTC), with no owner, mode or extra field of the machine
that built it, deflated at one fixed level.
"""

import os
import sys
import time
import zipfile


FILE_ATTRIBUTE_ARCHIVE = 0x20


def main():
    out, epoch, folder, members = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
    # A zip's dates start in 1980 and carry no zone.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    entries = sorted(member.split("=", 1) for member in members)
    with zipfile.ZipFile(out + ".part", "w") as archive:
        for name, path in entries:
            info = zipfile.ZipInfo(f"{folder}/{name}", date_time=stamp)
            # MS-DOS attributes: no Unix owner or mode; "archive" alone, as
            # zipfile would put the builder's mode in place of none.
            info.create_system = 0
            info.external_attr = FILE_ATTRIBUTE_ARCHIVE
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    # Whole or not at all, for the build to see.
    os.replace(out + ".part", out)


if __name__ == "__main__":
    main()
