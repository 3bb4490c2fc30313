#!/usr/bin/env bash
# Builds one libFuzzer target from tests/fuzz/<name>_fuzz.cpp with clang
# (address and undefined-behaviour sanitizers) and runs it for a bounded time.
# The target's first lines name the sources it needs (one line or more):
#   // fuzz-sources: support/json.cpp support/sha256.cpp
# Usage: scripts/fuzz.sh NAME [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=$1
seconds=${2:-60}
src="$root/tests/fuzz/${name}_fuzz.cpp"
[ -f "$src" ] || { echo "fuzz: no $src" >&2; exit 1; }
clangxx=$(command -v clang++ || command -v clang++-14 || true)
[ -n "$clangxx" ] || { echo "fuzz: clang++ is missing, skipping $name"; exit 0; }
out="$root/build/fuzz"
mkdir -p "$out/$name-corpus"
extra=$(sed -n '/^\/\/ fuzz-sources:/!q; s|^// fuzz-sources:||p' "$src")
sources=("$src")
for s in $extra; do sources+=("$root/$s"); done
"$clangxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" -o "$out/$name" "${sources[@]}" -lpthread
seeds="$root/tests/fuzz/${name}_seeds"
dirs=("$out/$name-corpus")
[ -d "$seeds" ] && dirs+=("$seeds")
cd "$out"
"$out/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 "${dirs[@]}"
