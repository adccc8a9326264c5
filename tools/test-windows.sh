#!/usr/bin/env bash
# Cross-builds Tamrel.exe and runs every Windows test under Wine: the core's
# unit tests, the Windows host's, the fetch against a loopback server, the
# end-to-end cases under Xvfb, and the resources read back from the file.
# Usage: tools/test-windows.sh [BUILD_DIR]   (default: build/win)
# Everything that runs the program or the fetch runs in a sandbox of user,
# network, mount and pid namespaces (tests/win/e2e_win.py): it cannot touch
# the real clock or reach beyond loopback.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build/win}
. "$src/tools/deps.sh"
need_packages "${WINDOWS_TEST_PACKAGES[@]}"
"$src/tools/build-windows.sh" "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
