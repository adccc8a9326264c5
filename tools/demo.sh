#!/usr/bin/env bash
# Offline demo: the panel on your display against a page server on
# loopback, inside a sandbox (no network, no right over the real clock).
# The program is given a pretend clock a day and an hour behind; it shows
# the two lines differing, corrects the pretend clock, shows them agreeing,
# and closes by itself.
#   tools/demo.sh [BUILD_DIR]      (default build/demo)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/demo}
if [ -z "${DISPLAY:-}" ]; then
  echo "demo.sh needs an X display (on Wayland, XWayland's DISPLAY)." >&2
  exit 2
fi
. tools/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tamrel tamrel_e2e_probe >/dev/null
. "$build/time_page.env"
host=$TAMREL_TIME_PAGE_HOST
port=$TAMREL_TIME_PAGE_PORT
if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
  export XAUTHORITY=$HOME/.Xauthority
fi
exec python3 tests/harness/sandbox.py --host "$host" -- \
  python3 tests/e2e/panel_e2e.py demo --display "$DISPLAY" --port "$port" \
    --tamrel "$build/panel/linux/tamrel" \
    --probe "$build/tests/e2e/libtamrel_e2e_probe.so"
