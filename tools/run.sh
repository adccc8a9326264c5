#!/usr/bin/env bash
# Builds Tamrel and starts it. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
need_packages "${BUILD_PACKAGES[@]}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMREL_BUILD_TESTS=OFF
cmake --build build/release
exec build/release/panel/linux/tamrel
