#!/usr/bin/env bash
# SHA-256 of a 1 GiB file: qel (both compressions) beside sha256sum and openssl.
# Usage: bench/sha256.sh [MIB]   (builds the bench program in build/ first;
#        --build-only stops there, as ./test.sh runs it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mib=${1:-1024}
cmake --build "$root/build" --target sha256_bench >/dev/null
[ "${1:-}" = --build-only ] && exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/random.bin"
head -c "$((mib * 1024 * 1024))" /dev/urandom > "$file"
cat "$file" > /dev/null # into the page cache, so that all runs read from memory

best() { # command...: best wall time of three runs, in seconds
  local b=999999 t
  for _ in 1 2 3; do
    t=$( { /usr/bin/time -f %e "$@" >/dev/null; } 2>&1 )
    b=$(awk -v a="$t" -v b="$b" 'BEGIN { print (a < b) ? a : b }')
  done
  echo "$b"
}
grep -q -w sha_ni /proc/cpuinfo && echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-) (sha_ni)" \
  || echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-) (no sha_ni)"
for tool in "sha256sum" "openssl dgst -sha256"; do
  t=$(best $tool "$file")
  awk -v t="$t" -v m="$mib" -v n="$tool" 'BEGIN { printf "%-22s best of 3 %.3f s, %.0f MiB/s\n", n ":", t, m / t }'
done
"$root/build/sha256_bench" "$file" 3
echo "sha256sum digest:      $(sha256sum "$file" | cut -c1-64)"
