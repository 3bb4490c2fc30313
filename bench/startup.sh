#!/usr/bin/env bash
# Start-up benchmark: time from exec to the first presented frame (the window
# shows up mapped, as seen from X) offline with no cache, with every download
# address stalling and with everything cached; time to exit with "--screenshot
# --frames 1", and peak resident memory. Needs Xvfb and xdotool; uses a throwaway HOME.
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
import os, resource, statistics, struct, subprocess, sys, time, zlib
binary, runs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def exit_time():
    t = time.perf_counter()
    subprocess.run([binary, "--screenshot", work + "/s.bmp", "--frames", "1", "--offline"], check=True)
    return time.perf_counter() - t

def first_frame(args, env=None):
    t = time.perf_counter()
    p = subprocess.Popen([binary] + args, env=env)
    # Poll ourselves: xdotool's own --sync waits half a second between looks.
    while subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "The Mirvel Collection"],
                         stdout=subprocess.DEVNULL).returncode != 0:
        time.sleep(0.002)
    dt = time.perf_counter() - t
    p.kill(); p.wait()
    return dt

def png(w, h):
    rows = b"".join(b"\0" + bytes((x * 255 // w, y * 255 // h, 90, 255)[i % 4] for x in range(w) for i in range(4))
                    for y in range(h))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

def stand_in(name, body):
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "curl"), "w") as f:
        f.write("#!/bin/sh\nfor a; do url=$a; done\nprintf '%s\\n' \"$url\" >> " + folder + "/calls.log\n" + body)
    os.chmod(os.path.join(folder, "curl"), 0o755)
    return folder

def env_for(home, curl_folder):
    e = dict(os.environ)
    e["HOME"] = home
    e["XDG_DATA_HOME"] = home + "/.local/share"
    e["PATH"] = curl_folder + ":" + e["PATH"]
    os.makedirs(e["XDG_DATA_HOME"], exist_ok=True)
    return e

def cache_files(home):
    n = 0
    for _, _, files in os.walk(home + "/.local/share/mirvel_collection/cache"):
        n += len(files)
    return n

# Every address stalls: curl never answers.
stall = stand_in("stall", "exec sleep 600\n")
# Every address answers: repository data, or one full-size picture.
with open(os.path.join(work, "picture.png"), "wb") as f:
    f.write(png(920, 430))
serve = stand_in("serve", "case \"$url\" in\n  *api.github.com*) printf '%s' '{\"full_name\": \"x\", "
                 "\"stargazers_count\": 3, \"pushed_at\": \"2024-03-05T10:00:00Z\"}' ;;\n  *) cat " + work +
                 "/picture.png ;;\nesac\n")
offline_curl = stand_in("none", "exit 6\n")
cached_home = work + "/cached"
env = env_for(cached_home, serve)
for _ in range(5):
    if cache_files(cached_home) >= 27:
        break
    subprocess.run([binary, "--screenshot", work + "/fill.bmp", "--frames", "3000"], env=env, check=True)
print(f"cache filled: {cache_files(cached_home)} files")

exits = [exit_time() for _ in range(runs)]
firsts = [first_frame(["--offline"]) for _ in range(runs)]
stalled = [first_frame([], env_for(work + "/stalled", stall)) for _ in range(runs)]
cached = [first_frame([], env_for(cached_home, offline_curl)) for _ in range(runs)]
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
def line(name, values):
    print(f"{name}: median {statistics.median(values)*1000:.0f} ms (min {min(values)*1000:.0f}, max {max(values)*1000:.0f})")
line("exec to first presented frame, --offline, no cache", firsts)
line("exec to first presented frame, every address stalling", stalled)
line("exec to first presented frame, everything cached", cached)
calls = os.path.join(offline_curl, "calls.log")
print(f"curl calls of the cached starts: {sum(1 for _ in open(calls)) if os.path.exists(calls) else 0}")
line("exit with --screenshot --frames 1", exits)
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
