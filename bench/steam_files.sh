#!/usr/bin/env bash
# Steam's files and process test at large sizes, beside cp, python3-vdf and pgrep.
# Usage: bench/steam_files.sh   (builds the bench program in build/ first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$root/build" --target steam_files_bench >/dev/null
"$root/build/steam_files_bench"
