#!/usr/bin/env bash
# Runs a Windows executable under Wine, in a prefix made for the tests.
#   wine-run.sh PREFIX_DIR PROGRAM.exe [ARG]...
#   wine-run.sh PREFIX_DIR --init        (only make the prefix)
# The prefix is made once (under a lock, since tests may start together):
# 64-bit, no Mono/Gecko prompts, and 宋体 mapped to an installed CJK font.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
here=$(cd "$(dirname "$0")" && pwd)

make_prefix() {
  [[ -f $WINEPREFIX/.tamrel-ready ]] && return
  wineboot --init >/dev/null 2>&1 || true
  # regedit reads UTF-16 with a byte-order mark and CRLF lines.
  { printf '\xff\xfe'; sed 's/$/\r/' "$here/cjk-fonts.reg" | iconv -f UTF-8 -t UTF-16LE; } \
    >"$WINEPREFIX/drive_c/cjk-fonts.reg"
  wine regedit /S 'C:\cjk-fonts.reg' >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.tamrel-ready"
}

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
make_prefix
flock -u 9
exec 9>&-
[[ ${1:-} == --init ]] && exit 0
exec wine "$@"
