#!/usr/bin/env python3
"""Reads Tamrel.exe's resources and imports back from the built file.

    resources_test.py --objdump OBJDUMP --helper tamrel-clock.exe Tamrel.exe

Checks the version record (language 2052, code page 936, the "Tamrel"
fields, 1.00), the manifest's execution level (the panel as its user, the
helper only elevated) and DPI awareness, the icon (every size from 16 to
256, 32 x 32 in 16 colours, the large ones PNG), that both files import only
DLLs of Windows, and that they carry no test hook: the tests' trace
variable is nowhere in them.
"""

import argparse
import re
import struct
import subprocess
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WINDOWS_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "winhttp.dll",
                "msvcrt.dll", "shell32.dll", "ole32.dll", "ws2_32.dll", "comctl32.dll",
                "shlwapi.dll", "bcrypt.dll"}

problems = []


def expect(condition, message):
    if not condition:
        problems.append(message)


def resource(exe, kind):
    out = subprocess.run(["wrestool", "-x", "--raw", f"--type={kind}", exe], capture_output=True,
                         check=True).stdout
    expect(out, f"no resource of type {kind}")
    return out


def resource_languages(exe):
    out = subprocess.run(["wrestool", "-l", exe], capture_output=True, text=True,
                         check=True).stdout
    return {line.split("--language=")[1].split()[0] for line in out.splitlines()}


def read_block(data, pos):
    """One VS_VERSIONINFO-style node: (key, value bytes, value type, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, pos)
    end = pos + length
    key_start = pos + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    value_pos = (key_end + 2 + 3) & ~3
    size = value_length * 2 if value_type == 1 else value_length
    value = data[value_pos:value_pos + size]
    children, child = [], (value_pos + size + 3) & ~3
    while child < end:
        node = read_block(data, child)
        children.append(node)
        child = (node[4] + 3) & ~3
    return key, value, value_type, children, end


def check_version(exe):
    key, fixed, _, children, _ = read_block(resource(exe, RT_VERSION), 0)
    expect(key == "VS_VERSION_INFO", f"version record key {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    expect(signature == 0xFEEF04BD, "no fixed file info")
    expect((file_ms, file_ls) == (0x10000, 0), "file version is not 1.0.0.0")
    expect((product_ms, product_ls) == (0x10000, 0), "product version is not 1.0.0.0")
    nodes = {node[0]: node for node in children}
    tables = nodes.get("StringFileInfo", (None, None, None, []))[3]
    expect([t[0] for t in tables] == ["080403A8"], f"string tables {[t[0] for t in tables]}")
    strings = {s[0]: s[1].decode("utf-16-le").rstrip("\0") for t in tables for s in t[3]}
    want = {name: "Tamrel" for name in ("FileDescription", "ProductName", "InternalName",
                                         "LegalTrademarks", "Comments")}
    want.update(FileVersion="1.00", ProductVersion="1.00", OriginalFilename="Tamrel.exe")
    for name, value in want.items():
        expect(strings.get(name) == value, f"{name} is {strings.get(name)!r}, want {value!r}")
    var = nodes.get("VarFileInfo", (None, None, None, []))[3]
    translation = [v[1] for v in var if v[0] == "Translation"]
    expect(translation == [struct.pack("<HH", 0x0804, 936)],
           f"translation {translation}, want 0x0804 936")


def execution_levels(text):
    return re.findall(r'requestedExecutionLevel\s+level="(\w+)"', text)


def check_manifest(exe):
    text = resource(exe, RT_MANIFEST).decode("utf-8")
    expect(execution_levels(text) == ["asInvoker"],
           f"the panel asks for {execution_levels(text)}, not to run as its user")
    for needle in ("PerMonitorV2", "true/pm"):
        expect(needle in text, f"manifest lacks {needle}")


def check_helper_manifest(helper):
    text = resource(helper, RT_MANIFEST).decode("utf-8")
    expect(execution_levels(text) == ["requireAdministrator"],
           f"the helper asks for {execution_levels(text)}, not to run only elevated")


ICON_SIZES = (16, 20, 24, 32, 40, 48, 64, 256)


def check_icon(exe):
    """Every size from 16 to 256; 32 x 32 is the window's 16-colour picture,
    64 and up are PNG-compressed."""
    group = resource(exe, RT_GROUP_ICON)
    _, kind, count = struct.unpack_from("<HHH", group)
    expect(kind == 1 and count >= 1, "icon group is empty")
    entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
    sizes = {}
    for width, height, colours, _, _, bits, _, icon_id in entries:
        size = width or 256
        expect(size == (height or 256), f"icon {icon_id} is not square: {width} x {height}")
        sizes[size] = (colours, bits, icon_id)
    expect(sorted(sizes) == list(ICON_SIZES), f"icon sizes {sorted(sizes)}, want {ICON_SIZES}")
    colours, bits, _ = sizes.get(32, (0, 0, 0))
    expect(colours == 16 or bits == 4, f"the 32 x 32 icon is not in 16 colours: {entries}")
    for size, (_, _, icon_id) in sizes.items():
        data = subprocess.run(["wrestool", "-x", "--raw", f"--type={RT_ICON}", f"--name={icon_id}",
                               exe], capture_output=True, check=True).stdout
        is_png = data.startswith(b"\x89PNG")
        expect(is_png == (size >= 64),
               f"{size} x {size} icon is {'PNG' if is_png else 'a bitmap'}")


def check_imports(exe, objdump):
    out = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    dlls = {line.split(":", 1)[1].strip().lower() for line in out.splitlines()
            if "DLL Name:" in line}
    expect(dlls and dlls <= WINDOWS_DLLS,
           f"imports beyond Windows' own: {sorted(dlls - WINDOWS_DLLS)}")
    print("imports:", " ".join(sorted(dlls)))


def check_no_test_hook(exe):
    with open(exe, "rb") as f:
        data = f.read()
    for name in ("TAMREL_PROBE_LOG",):
        for encoding in ("ascii", "utf-16-le"):
            expect(name.encode(encoding) not in data, f"{name} ({encoding}) is in {exe}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("exe")
    args = parser.parse_args()
    check_helper_manifest(args.helper)
    check_imports(args.helper, args.objdump)
    check_no_test_hook(args.helper)
    check_version(args.exe)
    check_manifest(args.exe)
    check_icon(args.exe)
    check_imports(args.exe, args.objdump)
    check_no_test_hook(args.exe)
    languages = resource_languages(args.exe)
    expect(languages == {"2052"}, f"resource languages {sorted(languages)}, want 2052")
    for problem in problems:
        print("FAIL:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
