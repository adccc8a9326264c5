#!/usr/bin/env bash
# Builds Tamrel and runs every test. Installs what is missing first. Tests
# that could reach the real clock arrange their own sandbox.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
need_packages "${ALL_TEST_PACKAGES[@]}"

# Every C and C++ source as clang-format writes it.
tools/check_format.sh
jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"

# The whole suite again under AddressSanitizer and UBSan.
tools/sanitize.sh

# The page reading and the body decoding under libFuzzer, a short while each.
FUZZ_SECONDS=${FUZZ_SECONDS:-45} tools/fuzz.sh

# The Windows build, cross-compiled and run under Wine.
tools/test-windows.sh build/win
