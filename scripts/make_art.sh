#!/usr/bin/env bash
# Re-renders the built-in pictures in assets/ from tools/make_art.cpp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -std=c++20 -O2 -I/usr/include/stb -o "$out/make_art" "$root/tools/make_art.cpp" -lm
"$out/make_art" /usr/share/fonts/truetype/noto/NotoSans-Bold.ttf /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf "$root/assets"
ls -l "$root/assets"
