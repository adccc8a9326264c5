#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) and runs each one for a
# short while, all at once. New inputs go to a scratch corpus under the
# build folder; the committed seeds in tests/fuzz/corpus are only read.
#   FUZZ_SECONDS=60 tools/fuzz.sh     (seconds per target)
# Exits non-zero when a target finds a crash; its input is left in
# build/fuzz/artifacts/ and belongs in a test.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
seconds=${FUZZ_SECONDS:-60}
build=build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAMREL_BUILD_FUZZ=ON -DTAMREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"
mkdir -p "$build/artifacts"

pids=()
names=()
for target in "$build"/tests/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  seeds=tests/fuzz/corpus/$name
  scratch=$build/corpus/$name
  mkdir -p "$scratch"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$build/artifacts/${name}-")
  [ -f "tests/fuzz/$name.dict" ] && args+=(-dict="tests/fuzz/$name.dict")
  echo "fuzzing $name for ${seconds}s"
  "$target" "${args[@]}" "$scratch" "$seeds" >"$build/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${names[$i]}: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$build/${names[$i]}.log")"
  else
    echo "${names[$i]}: FAILED, see $build/${names[$i]}.log and $build/artifacts/" >&2
    tail -40 "$build/${names[$i]}.log" >&2
    failed=1
  fi
done
exit "$failed"
