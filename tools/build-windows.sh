#!/usr/bin/env bash
# Cross-builds Tamrel.exe and its Windows tests with mingw-w64.
# Usage: tools/build-windows.sh [BUILD_DIR]   (default: build-win)
# The program ends up in BUILD_DIR/panel/win/Tamrel.exe.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:-$src/build-win}" && cd "${1:-$src/build-win}" && pwd)
toolchain=$src/cmake/mingw-w64-x86_64.cmake
deps=$build/deps

# What the cross-build needs from Debian (installed when missing); g++ and
# zlib build the hostile test servers that run beside Wine.
WINDOWS_BUILD_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix googletest imagemagick
                        wine wine64 g++ zlib1g-dev)
. "$src/tools/deps.sh"
need_packages "${WINDOWS_BUILD_PACKAGES[@]}"

# GoogleTest for Windows, from the source that Debian ships; built once per
# build directory.
if [[ ! -f $deps/lib/cmake/GTest/GTestConfig.cmake ]]; then
  cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=ON
  cmake --build "$build/googletest"
  cmake --install "$build/googletest"
fi

# Tests run the Windows executables through Wine, in a prefix of the build's
# own (see tests/win/wine-run.sh).
cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DGTest_DIR="$deps/lib/cmake/GTest" \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$src/tests/win/wine-run.sh;$build/wine-prefix"
cmake --build "$build"

# The Wine prefix the tests run in, made now: ctest's discovery of the
# GoogleTest cases runs them under Wine and allows only a few seconds.
"$src/tests/win/wine-run.sh" "$build/wine-prefix" --init
