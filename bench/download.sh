#!/usr/bin/env bash
# A 256 MiB download from the loopback test server: qel::CurlFetch beside
# curl -o /dev/null, and the peak memory of the fetch.
# Usage: bench/download.sh [MIB] [ROUNDS]   (builds the bench program in build/ first;
#        --build-only stops there, as ./test.sh runs it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$root/build" --target download_bench >/dev/null
[ "${1:-}" = --build-only ] && exit 0
"$root/build/download_bench" "${1:-256}" "${2:-3}"
