#!/usr/bin/env bash
# Measures Tamrel beside references on this machine and prints the figures
# and their ratios: the core's micro-benchmarks, then, under Xvfb in a
# sandbox (loopback only, no right over the clock), the whole program.
#   tools/bench.sh            about 11 minutes (9 of them the rounds beside the job floor)
#   tools/bench.sh --quick    about 4 minutes: fewer runs, shorter loops and rounds
#   tools/bench.sh --floor    only the program beside the job floor (bench/job_floor.cpp),
#                             in alternating rounds on two pinned cores, about 9 minutes
#   tools/bench.sh --floor-quick  the same in fewer, shorter rounds, about 3 minutes
# Installs what is missing first. Writes raw results to build/bench/results.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/bench
results=$build/results

if [ "${1:-}" != --inside ] && [ "${1:-}" != --as-user ]; then
  quick=${1:-}
  . tools/deps.sh
  need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMREL_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target tamrel tamrel_bench fetch_once page_server qt_floor job_floor
  # Whatever else the program is made of (a helper beside it, say).
  cmake --build "$build" >/dev/null
  mkdir -p "$build/tools" "$results"
  cc -O2 -o "$build/tools/bare_window" tools/bare_window.c -lX11
  cc -O2 -o "$build/tools/exec_until" tools/exec_until.c -lX11
  case "$quick" in --floor*) ;; *)
    echo "== the core, one pass and its parts (Google Benchmark)"
    "$build/bench/tamrel_bench" --benchmark_min_time=0.2 2>/dev/null | grep -E '^(BM_|-|Benchmark)'
  esac
  . "$build/time_page.env"
  # Inside, the programs run as a user, as a desktop runs them: root would
  # take the panel down its path for `sudo tamrel`. That user is whoever
  # runs this, or uid 1000 for root.
  user=$(id -u) group=$(id -g)
  [ "$user" = 0 ] && user=1000 group=1000
  exec python3 tests/harness/sandbox.py --host "$TAMREL_TIME_PAGE_HOST" --own-x -- \
    bash "$0" --inside "$TAMREL_TIME_PAGE_URL" "$TAMREL_TIME_PAGE_PORT" "$quick" "$user" "$group"
fi

# --- inside the sandbox -------------------------------------------------------
url=$2
port=$3
quick=${4:-}
if [ "$1" = --inside ]; then
  # Root of the sandbox lets its users serve the page's port, then becomes
  # one of them: a namespace of its own maps that id to the sandbox's root,
  # and nothing is left of root's rights once its shell starts.
  echo "$port" >/proc/sys/net/ipv4/ip_unprivileged_port_start
  exec unshare --user --map-user="$5" --map-group="$6" -- bash "$0" --as-user "$url" "$port" "$quick"
fi
if [ "$quick" = --quick ]; then runs=10 short=5 long=25; else runs=30 short=10 long=70; fi
tamrel=$build/panel/linux/tamrel
tools=$build/tools
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

start_xvfb() {
  python3 tests/harness/display.py --size 1280x800 --dpi 96 >"$scratch/display" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.05; done
  export DISPLAY=$(head -n1 "$scratch/display")
}

# A time page on the program's own address, `offset` seconds off.
time_server_pid=
start_time_server() {
  python3 tests/harness/page.py --port "$port" --offset "$1" --lifetime 900 &
  time_server_pid=$!
  pids+=("$time_server_pid")
  for _ in $(seq 100); do curl -s -o /dev/null "$url" && return; sleep 0.05; done
  echo "time page server did not start" >&2
  exit 1
}
stop_time_server() {
  kill "$time_server_pid"
  wait "$time_server_pid" 2>/dev/null || true
}

hyper() {  # hyper NAME [hyperfine args]...
  local name=$1
  shift
  hyperfine --shell=none --style basic --export-json "$results/$name.json" "$@" >"$results/$name.txt" 2>&1 ||
    { cat "$results/$name.txt" >&2; exit 1; }
}

export TZ=Asia/Shanghai LANG=C.UTF-8 QT_QPA_PLATFORM=xcb HOME=$scratch XDG_RUNTIME_DIR=$scratch
# The references get every help: no accessibility bus for GTK to wait for.
export NO_AT_BRIDGE=1 GTK_A11Y=none
chmod 700 "$scratch"
start_xvfb
# A session bus, as a desktop has: without one, Qt in every program tries
# to start one of its own.
dbus-daemon --session --nofork --nopidfile --address="unix:path=$scratch/bus" \
  --print-address=1 >"$scratch/bus.address" &
pids+=($!)
for _ in $(seq 100); do [ -s "$scratch/bus.address" ] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$scratch/bus.address")

# The panel beside the job floor, round by round, the order alternating so
# that neither always runs on a machine warmed (or loaded) by the other. The
# programs run on two cores of their own; the counting and the polling for
# the first paint run on another where there is one.
floor_rounds() {  # floor_rounds ROUNDS FROM TO [NAME]
  local count=$1 from=$2 to=$3 cores watcher order name round label=${4:-floor}
  local cpus
  cpus=$(nproc)
  if [ "$cpus" -ge 3 ]; then
    cores=$((cpus - 2)),$((cpus - 1)) watcher=$((cpus - 3))
  else
    cores=0,1 watcher=0,1
  fi
  local out=$results/$label
  rm -rf "$out"
  mkdir -p "$out"
  start_time_server 3600
  for round in $(seq "$count"); do
    if [ $((round % 2)) = 1 ]; then order=(tamrel job_floor); else order=(job_floor tamrel); fi
    for name in "${order[@]}"; do
      local command=("$tamrel")
      [ "$name" = job_floor ] && command=("$build/bench/job_floor" "$url")
      taskset -c "$watcher" python3 tools/tick_cost.py "$from" "$to" \
        taskset -c "$cores" "${command[@]}" >"$out/$name.$round.json"
    done
    for _ in 1 2 3; do
      if [ $((round % 2)) = 1 ]; then order=(tamrel qt_floor_cjk qt_floor); else order=(qt_floor qt_floor_cjk tamrel); fi
      for name in "${order[@]}"; do
        local command=("$tamrel")
        [ "$name" = qt_floor ] && command=("$build/bench/qt_floor")
        [ "$name" = qt_floor_cjk ] && command=("$build/bench/qt_floor" --cjk)
        EXEC_UNTIL_LOG=$out/paint.$name.$round EXEC_UNTIL_CPUS=$cores \
          taskset -c "$watcher" "$tools/exec_until" --painted "${command[@]}"
      done
    done
  done
  stop_time_server
  echo "== tamrel beside the job floor ($label): $count rounds, cores $cores, ticks $from–$to s of each run"
  python3 bench/floor_ratios.py "$out" --absolute | tee "$results/$label.md"
}

# Both ways: in the C locale, where Qt's fallback gives the job floor's
# Chinese whatever face comes first for the script; then with a Chinese
# desktop's font language, where fontconfig gives every program the same
# Simplified Chinese face the panel asks for itself.
both_floors() {  # both_floors ROUNDS FROM TO
  floor_rounds "$@" floor
  FC_LANG=zh-cn floor_rounds "$(( ($1 + 1) / 2 ))" "$2" "$3" floor-zh-cn
}

case "$quick" in
  --floor) both_floors 16 3 11; exit ;;
  --floor-quick) both_floors 6 3 8; exit ;;
esac

start_time_server 3600
hyper on_screen --warmup 3 --runs "$runs" \
  -n tamrel "$tools/exec_until --painted $tamrel" \
  -n bare_window "$tools/exec_until --painted $tools/bare_window" \
  -n qt_floor "$tools/exec_until --painted $build/bench/qt_floor" \
  -n qt_floor_cjk "$tools/exec_until --painted $build/bench/qt_floor --cjk" \
  -n xmessage "$tools/exec_until --painted xmessage 2026-12-21 23:59:58" \
  -n zenity "$tools/exec_until --painted zenity --info --text 2026-12-21"
stop_time_server

hyper first_request --warmup 3 --runs "$runs" \
  -n tamrel "$tools/exec_until --request $port $tamrel" \
  -n curl "$tools/exec_until --request $port curl -s -o /dev/null $url"

"$build/bench/page_server" 8080 &
pids+=($!)
fast=http://127.0.0.1:8080/stime.asp
sleep 0.3
for _ in $(seq 1000); do printf 'url = "%s"\noutput = "/dev/null"\n' "$fast"; done >"$scratch/curl1000"
hyper fetch_one --warmup 5 --runs "$runs" \
  -n fetch_once "$build/bench/fetch_once $fast" -n curl "curl -s -o /dev/null $fast"
hyper fetch_1000 --warmup 1 --runs 10 \
  -n fetch_once "$build/bench/fetch_once $fast 1000" -n curl "curl -s -K $scratch/curl1000"

start_time_server 0
hyper agreement --warmup 1 --runs 5 -n tamrel "$tamrel"
stop_time_server

# A page an hour off never agrees, so the program loops once a second; the
# kernel's counts between two moments of one run give a tick's cost
# without the start, over every process and thread of the program.
start_time_server 3600
python3 tools/tick_cost.py "$short" "$long" "$tamrel" >"$results/loop.json"
stop_time_server

python3 - "$results" <<'EOF'
import json, sys
results = sys.argv[1]

def load(name):
    with open(f"{results}/{name}.json") as f:
        return {r["command"]: r for r in json.load(f)["results"]}

def row(label, r, ref=None, per=1):
    mean, sd = r["mean"] * 1000 / per, r["stddev"] * 1000 / per
    ratio = f"{mean / (ref['mean'] * 1000 / per):.2f}" if ref else ""
    print(f"| {label} | {mean:.3f} ± {sd:.3f} ms | {ratio} |")

print("\n| measure | mean ± sd | ratio to the reference |")
print("|---|---|---|")
s = load("on_screen")
for ref in ("qt_floor_cjk", "qt_floor", "bare_window", "xmessage", "zenity"):
    row(f"exec → on screen: tamrel / {ref}", s["tamrel"], s[ref])
for name in ("tamrel", "qt_floor_cjk", "qt_floor", "bare_window", "xmessage", "zenity"):
    row(f"exec → on screen: {name}", s[name])
above = (s["tamrel"]["mean"] - s["qt_floor_cjk"]["mean"]) * 1000
print(f"| exec → on screen: tamrel above the Qt floor (one label, Chinese text) | {above:.3f} ms | |")
r = load("first_request")
row("exec → first request: tamrel / curl", r["tamrel"], r["curl"])
row("exec → first request: curl", r["curl"])
f = load("fetch_one")
row("one fetch, whole process: fetch_once / curl", f["fetch_once"], f["curl"])
f = load("fetch_1000")
row("per fetch, 1000 in one process: fetch_once / curl (one connection)", f["fetch_once"], f["curl"], 1000)
row("per fetch, 1000 in one process: curl (one connection)", f["curl"], None, 1000)
a = load("agreement")
row("exec → end on agreement (first tick due at 1000 ms)", a["tamrel"])

with open(f"{results}/loop.json") as f:
    l = json.load(f)
procs = l["processes"]
print(f"| CPU per tick, all {len(procs)} processes and {l['threads']} threads "
      f"(a tick a second, {l['seconds']:.0f} s of looping) | {l['cpu_ms_per_s']:.3f} ms | |")
print(f"| wake-ups (voluntary switches) per tick, all processes and threads | "
      f"{l['wakeups_per_s']:.1f} | |")
for name, p in sorted(procs.items()):
    print(f"| peak RSS, {name} | {p.get('peak_rss_kib', 0) / 1024:.1f} MiB | |")
print(f"| processes left a second after SIGTERM to the program's group | "
      f"{l['left_after_sigterm']} | |")
print("\nper process and thread, per tick:")
for name, p in sorted(procs.items()):
    print(f"  {name:28} {p['cpu_ms_per_s']:8.3f} ms CPU {p['wakeups_per_s']:6.1f} wake-ups")
    for thread, t in sorted(p["threads"].items()):
        print(f"    {thread:26} {t['cpu_ms_per_s']:8.3f} ms CPU {t['wakeups_per_s']:6.1f} wake-ups")
EOF

if [ "$quick" = --quick ]; then both_floors 6 3 8; else both_floors 16 3 11; fi
