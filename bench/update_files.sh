#!/usr/bin/env bash
# The updater's file work at scale: a first program-files check of 10,000
# files beside `sha256sum -c` and the stamped second one; zip updates of
# 2,000 files / 200 MiB and of 100,000 files / 400 MiB into an empty folder
# beside `unzip -q -o`; the start-up leftovers removal with a 40,000-entry
# installed list beside one with an empty list.
# Needs about 2 GiB free; removes everything it made at the end.
# Usage: bench/update_files.sh [FILES] [MIB] [ZIPFILES] [ZIPMIB] [ROUNDS] [BIGZIPFILES] [BIGZIPMIB] [LISTED]
#        (builds in build/ first; a count of 0 leaves that part out)
#        --build-only stops after the build, as ./test.sh runs it
# BENCH_DIR sets the work folder (default: build/bench-update in the source tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$root/build" --target update_files_bench >/dev/null
[ "${1:-}" = --build-only ] && exit 0
"$root/build/update_files_bench" "${BENCH_DIR:-$root/build/bench-update}" "${1:-10000}" "${2:-320}" \
  "${3:-2000}" "${4:-200}" "${5:-3}" "${6:-100000}" "${7:-400}" "${8:-40000}"
