#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UBSan in a build
# folder of its own and runs it. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build=build/sanitize
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMREL_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"
# Leaks count too; a UBSan finding stops the test (built without recovery).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:verify_asan_link_order=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$jobs"
