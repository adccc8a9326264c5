#!/usr/bin/env bash
# Two builds of the same sources give the same .deb and the same Windows
# download (the zip, and Tamrel.exe in it), byte for byte:
#   repro_test.sh SOURCE_DIR WORK_DIR
# The sources (the checkout's HEAD, with any change not yet committed) are
# copied into two folders of different names and depths, and each is built
# from scratch, one after the other, so at different times, with different
# time zones, umasks and locales, and without ccache or SOURCE_DATE_EPOCH
# from outside: Release builds of only the package and the zip.
set -euo pipefail
src=$(realpath "$1")
work=$(realpath -m "$2")

fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in git cmake ninja cpack rsvg-convert icotool x86_64-w64-mingw32-g++-posix python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/deps.sh lists its package)"
done
jobs=$(($(nproc) < 6 ? $(nproc) : 6))

rm -rf "$work"
mkdir -p "$work"

copy_sources() {
  local dest=$1
  git clone -q --shared --no-checkout "$src" "$dest"
  git -C "$dest" checkout -q --detach "$(git -C "$src" rev-parse HEAD)"
  if ! git -C "$src" diff --quiet HEAD; then
    git -C "$src" diff --binary HEAD | git -C "$dest" apply --whitespace=nowarn
  fi
  (cd "$src" && git ls-files -z --others --exclude-standard) |
    tar -C "$src" --null -T - -cf - | tar -C "$dest" -xf -
}

# build NAME SOURCES TZ UMASK LOCALE: BUILD/NAME.deb, BUILD/NAME.zip and
# BUILD/NAME.exe
build() {
  local name=$1 dir=$2
  copy_sources "$dir"
  echo "$name: $(date -u '+%H:%M:%S') in $dir, TZ=$3, umask $4, LC_ALL=$5"
  (
    umask "$4"
    export TZ=$3 LC_ALL=$5 CCACHE_DISABLE=1
    unset SOURCE_DATE_EPOCH CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
    cmake -S "$dir" -B "$dir/out/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTAMREL_BUILD_TESTS=OFF
    cmake --build "$dir/out/linux" -j "$jobs" --target package
    cmake -S "$dir" -B "$dir/out/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$dir/cmake/mingw-w64-x86_64.cmake" -DTAMREL_BUILD_TESTS=OFF
    cmake --build "$dir/out/win" -j "$jobs" --target windows_zip
  ) >"$work/$name.log" 2>&1 || { tail -30 "$work/$name.log" >&2; fail "build $name"; }
  cp "$dir"/out/linux/tamrel_*.deb "$work/$name.deb"
  cp "$dir"/out/win/tamrel-*-windows-x86_64.zip "$work/$name.zip"
  cp "$dir/out/win/panel/win/Tamrel.exe" "$work/$name.exe"
}

# Where the two .deb files differ: which member, which file in it.
explain_deb() {
  local side
  for side in one two; do
    mkdir -p "$work/x/$side"
    (cd "$work/x/$side" && ar x "$work/$side.deb" && mkdir data control &&
      tar -xf data.tar.* -C data && tar -xf control.tar.* -C control &&
      tar -tvf data.tar.* >data.list && tar -tvf control.tar.* >control.list)
  done
  diff -r "$work/x/one" "$work/x/two" >&2 || true
}

start=$(date +%s)
build one "$work/one/tamrel" UTC 022 C.UTF-8
sleep 2  # the second build at a later second, whatever the first one took
build two "$work/second-copy/of/the/sources" Asia/Shanghai 077 C
echo "both built in $(($(date +%s) - start)) s"

status=0
if cmp "$work/one.deb" "$work/two.deb"; then
  echo "the .deb files are identical: $(sha256sum <"$work/one.deb" | cut -d' ' -f1)"
else
  explain_deb
  status=1
fi
if cmp "$work/one.exe" "$work/two.exe"; then
  echo "Tamrel.exe is identical: $(sha256sum <"$work/one.exe" | cut -d' ' -f1)"
else
  status=1
fi
if cmp "$work/one.zip" "$work/two.zip"; then
  echo "the zips are identical: $(sha256sum <"$work/one.zip" | cut -d' ' -f1)"
else
  python3 -m zipfile -l "$work/one.zip" >&2 || true
  python3 -m zipfile -l "$work/two.zip" >&2 || true
  status=1
fi
[ "$status" = 0 ] || fail "the two builds differ"
rm -rf "$work/one" "$work/second-copy" "$work/x"
