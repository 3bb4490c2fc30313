#!/usr/bin/env bash
# Start-up benchmark: time from exec to the first presented frame (the window
# shows up mapped, as seen from X), time to exit with "--screenshot --frames 1",
# and peak resident memory. Needs Xvfb and xdotool; uses a throwaway HOME.
# Usage: bench/startup.sh [RUNS]      (--build-only: build the launcher and stop, as ./test.sh runs it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/mirvel_launcher"
cmake --build "$root/build" --target mirvel_launcher >/dev/null
[ "${1:-}" = --build-only ] && exit 0
runs=${1:-10}
work=$(mktemp -d)
Xvfb :77 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
export DISPLAY=:77 HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" SDL_AUDIODRIVER=dummy
mkdir -p "$HOME"
/usr/bin/python3 - "$bin" "$runs" "$work" <<'PY'
import os, resource, statistics, subprocess, sys, time
binary, runs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def exit_time():
    t = time.perf_counter()
    subprocess.run([binary, "--screenshot", work + "/s.bmp", "--frames", "1", "--offline"], check=True)
    return time.perf_counter() - t

def first_frame():
    t = time.perf_counter()
    p = subprocess.Popen([binary, "--offline"])
    # Poll ourselves: xdotool's own --sync waits half a second between looks.
    while subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "The Mirvel Collection"],
                         stdout=subprocess.DEVNULL).returncode != 0:
        time.sleep(0.002)
    dt = time.perf_counter() - t
    p.kill(); p.wait()
    return dt

exits = [exit_time() for _ in range(runs)]
firsts = [first_frame() for _ in range(runs)]
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"exec to first presented frame: median {statistics.median(firsts)*1000:.0f} ms (min {min(firsts)*1000:.0f}, max {max(firsts)*1000:.0f})")
print(f"exit with --screenshot --frames 1: median {statistics.median(exits)*1000:.0f} ms (min {min(exits)*1000:.0f}, max {max(exits)*1000:.0f})")
print(f"peak resident memory: {peak/1024:.1f} MiB")
PY
if command -v strace >/dev/null 2>&1; then
  # What a start reads besides libraries and drivers, and where it connects.
  strace -f -qq -e trace=openat,connect -o "$work/trace" "$bin" --screenshot "$work/s.bmp" --frames 1 --offline
  echo "files opened outside the system's libraries and drivers:"
  grep -E 'openat\(' "$work/trace" | grep -v ENOENT | sed -E 's/.*openat\([^"]*"([^"]*)".*/\1/' |
    grep -vE '^/(usr/lib|lib|etc|proc|sys|dev|usr/share/(X11|drirc|glvnd|locale|egl))' | sort -u | sed 's/^/  /'
  echo "connections:"
  grep -E 'connect\(' "$work/trace" | sed -E 's/^[0-9]+ +//; s/^/  /' | sort -u
fi
