#!/usr/bin/env bash
# The home page's pictures: cold-cache passes beside plain curl, and frame times
# in a 1920 x 1080 window while full-size pictures arrive from the warm cache.
# Usage: bench/home_art.sh [ROUNDS]   (builds the bench program in build/ first;
#        --build-only stops there, as ./test.sh runs it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$root/build" --target home_art_bench >/dev/null
[ "${1:-}" = --build-only ] && exit 0
Xvfb :78 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 1
DISPLAY=:78 SDL_AUDIODRIVER=dummy "$root/build/home_art_bench" "${1:-3}"
