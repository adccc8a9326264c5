#!/usr/bin/env bash
# wine-run.sh in the private network of tests/harness/dark_routes.py, made
# in the sandbox the caller (e2e_win.py) already runs in.
#   dark_wine_run.sh PREFIX_DIR PROGRAM.exe [ARG]...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/../harness/dark_routes.py" --here -- "$here/wine-run.sh" "$@"
