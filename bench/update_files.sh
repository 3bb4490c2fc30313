#!/usr/bin/env bash
# The updater's file work at scale: a first program-files check of 10,000
# files beside `sha256sum -c` and the stamped second one; a zip update of
# 2,000 files / 200 MiB into an empty folder beside `unzip -q -o`.
# Needs about 1 GiB free; removes everything it made at the end.
# Usage: bench/update_files.sh [FILES] [MIB] [ZIPFILES] [ZIPMIB] [ROUNDS]   (builds in build/ first)
# BENCH_DIR sets the work folder (default: build/bench-update in the source tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$root/build" --target update_files_bench >/dev/null
"$root/build/update_files_bench" "${BENCH_DIR:-$root/build/bench-update}" "${1:-10000}" "${2:-320}" \
  "${3:-2000}" "${4:-200}" "${5:-3}"
