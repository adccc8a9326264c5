#!/usr/bin/env python3
"""What the two Windows programs import, read from the files themselves
(objdump's import tables): Tamrel.exe can call nothing that sets the clock,
the zone or a token's rights beyond removing its own privileges; and
tamrel-clock.exe calls the clock's setter but no network, window or zone
library or call. Nothing is run.

    linked_code_check.py --objdump OBJDUMP --panel Tamrel.exe --helper tamrel-clock.exe

AdjustTokenPrivileges is the panel's one call on its token: removing a
privilege from one's own token has no other call. Without a way to look a
privilege up or to take another token it can only remove what the token
holds, and removed is removed for good (tests/win/token_rights_test.cpp).
"""

import argparse
import re
import subprocess
import sys

# Every call of Windows that sets the clock or the time zone, or steers the
# clock's rate.
CLOCK_SETTERS = {"SetSystemTime", "SetLocalTime", "SetSystemTimeAdjustment",
                 "SetSystemTimeAdjustmentPrecise", "NtSetSystemTime", "ZwSetSystemTime",
                 "RtlSetSystemTime", "SetTimeZoneInformation", "SetDynamicTimeZoneInformation",
                 "NtSetSystemInformation"}
# Calls that look up, gain, enable or pass on a right the token does not
# use: the panel needs none.
PRIVILEGE_CALLS = {"LookupPrivilegeValueA", "LookupPrivilegeValueW", "RtlAdjustPrivilege",
                   "ImpersonateSelf", "ImpersonateLoggedOnUser", "ImpersonateNamedPipeClient",
                   "SetThreadToken", "DuplicateToken", "DuplicateTokenEx", "AdjustTokenGroups",
                   "CreateProcessAsUserA", "CreateProcessAsUserW", "CreateProcessWithTokenW",
                   "CreateProcessWithLogonW", "LogonUserA", "LogonUserW", "NtAdjustPrivilegesToken"}
# The time zone: the helper is handed an instant in UTC and needs none.
ZONE_CALLS = {"SystemTimeToTzSpecificLocalTime", "SystemTimeToTzSpecificLocalTimeEx",
              "TzSpecificLocalTimeToSystemTime", "TzSpecificLocalTimeToSystemTimeEx",
              "GetTimeZoneInformation", "GetDynamicTimeZoneInformation",
              "GetTimeZoneInformationForYear", "FileTimeToLocalFileTime", "GetLocalTime"}
# Libraries of the network and of windows, which the helper must not load.
NETWORK_LIBRARIES = {"ws2_32.dll", "wsock32.dll", "winhttp.dll", "wininet.dll", "dnsapi.dll",
                     "iphlpapi.dll", "mswsock.dll", "urlmon.dll", "bcrypt.dll"}
WINDOW_LIBRARIES = {"user32.dll", "gdi32.dll", "comctl32.dll", "shell32.dll", "shlwapi.dll",
                    "ole32.dll", "oleaut32.dll", "uxtheme.dll", "dwmapi.dll", "oleacc.dll"}


def imports(objdump, path):
    """{dll (lower case): {function, ...}} from the file's import tables."""
    out = subprocess.run([objdump, "-p", path], capture_output=True, text=True,
                         check=True).stdout
    found, dll, inside = {}, None, False
    for line in out.splitlines():
        if line.startswith("The Import Tables"):
            inside = True
            continue
        if inside and found and line and not line[0].isspace():
            break  # the tables end at the next heading
        if not inside:
            continue
        named = re.match(r"\s*DLL Name: (\S+)", line)
        entry = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\w+)$", line)
        if named:
            dll = named.group(1).lower()
            found[dll] = set()
        elif dll and entry:
            found[dll].add(entry.group(1))
    return found


def problems(panel, helper):
    found = []
    panel_calls = set().union(*panel.values())
    helper_calls = set().union(*helper.values())
    # The reading works: each program takes what it is known to take.
    if "CreateWindowExW" not in panel_calls or "SetSystemTime" not in helper_calls:
        found.append("the import tables were not read: "
                     f"panel {sorted(panel)}, helper {sorted(helper)}")
    for name in sorted(panel_calls & (CLOCK_SETTERS | PRIVILEGE_CALLS)):
        found.append(f"Tamrel.exe imports {name}")
    for name in sorted(helper_calls & ZONE_CALLS):
        found.append(f"tamrel-clock.exe imports the zone's {name}")
    for dll in sorted(set(helper) & (NETWORK_LIBRARIES | WINDOW_LIBRARIES)):
        found.append(f"tamrel-clock.exe imports {dll}")
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--panel", required=True)
    parser.add_argument("--helper", required=True)
    args = parser.parse_args()
    panel, helper = imports(args.objdump, args.panel), imports(args.objdump, args.helper)
    for name, table in (("Tamrel.exe", panel), ("tamrel-clock.exe", helper)):
        print(f"{name}: " + "; ".join(f"{dll}: {' '.join(sorted(calls))}"
                                      for dll, calls in sorted(table.items())))
    found = problems(panel, helper)
    for problem in found:
        print("FAIL:", problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
