#!/usr/bin/env bash
# The updater's AppImage road for a large asset from the loopback test server,
# beside curl -o, sha256sum and mv, and the peak memory of the install.
# Usage: bench/update_appimage.sh [MIB] [ROUNDS]   (builds the bench program in build/ first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$root/build" --target update_appimage_bench >/dev/null
"$root/build/update_appimage_bench" "${1:-128}" "${2:-3}"
