#!/usr/bin/env bash
# Disc image benchmark: extracts a generated image of about 2 GiB and, on the
# same disk in the same run, copies the same bytes with cat and cp; then
# measures the bytes read to identify a 7 GiB sparse image, and the CPU time
# to refuse or extract the crafted images of the tests. Page cache warm.
# Needs about 3 x the image size free; removes everything it made at the end.
# Usage: bench/disc_extract_bench.sh [MIB] [ROUNDS]     (defaults: 2100 3)
#        bench/disc_extract_bench.sh --build-only        (what ./test.sh runs)
# BENCH_DIR sets the work folder (default: build/bench-disc in the source tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The program is a target of the project's build, so it links what it needs.
cmake --build "$root/build" --target disc_extract_bench >/dev/null
bench="$root/build/disc_extract_bench"
[ "${1:-}" = --build-only ] && exit 0
mib=${1:-2100}
rounds=${2:-3}
work=${BENCH_DIR:-$root/build/bench-disc}
mkdir -p "$work"
trap 'rm -rf "$work"/disc.iso "$work"/sparse.iso "$work"/copy.iso "$work"/tree "$work"/tree2' EXIT

now() { date +%s.%N; }
rate() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.0f", b / s / 1e6 }'; }

echo "== making a ${mib} MiB image in $work"
"$bench" make "$work/disc.iso" "$mib"
image_bytes=$(stat -c %s "$work/disc.iso")
cat "$work/disc.iso" > /dev/null # page cache warm

# The machine is shared and writes go through the page cache to a virtual
# disk, so single runs scatter: each round runs the three copies back to back
# after a sync, and the summary takes the best and the median of each.
cat_times=() ex_times=() cp_times=()
for r in $(seq 1 "$rounds"); do
  rm -rf "$work/tree" "$work/tree2" "$work/copy.iso"; sync; sleep 2

  t0=$(now); cat "$work/disc.iso" > "$work/copy.iso"; t1=$(now)
  cat_times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  rm -f "$work/copy.iso"; sync; sleep 2

  t0=$(now); out=$("$bench" extract "$work/disc.iso" "$work/tree"); t1=$(now)
  ex_times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  data_bytes=$(find "$work/tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  sync; sleep 2

  t0=$(now); cp -r "$work/tree" "$work/tree2"; t1=$(now)
  cp_times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")

  echo "round $r: extract ${ex_times[-1]}s, cat image ${cat_times[-1]}s, cp -r tree ${cp_times[-1]}s"
  echo "         $out"
done

stats() { printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END { printf "%s %s", t[1], t[int((NR + 1) / 2)] }'; }
read -r ex_best ex_med <<< "$(stats "${ex_times[@]}")"
read -r cat_best cat_med <<< "$(stats "${cat_times[@]}")"
read -r cp_best cp_med <<< "$(stats "${cp_times[@]}")"
echo "== $rounds rounds, best / median"
echo "extract:   $data_bytes file bytes: $(rate "$data_bytes" "$ex_best") / $(rate "$data_bytes" "$ex_med") MB/s"
echo "cat image: $image_bytes bytes:      $(rate "$image_bytes" "$cat_best") / $(rate "$image_bytes" "$cat_med") MB/s"
echo "cp -r:     $data_bytes file bytes: $(rate "$data_bytes" "$cp_best") / $(rate "$data_bytes" "$cp_med") MB/s"
awk -v eb="$ex_best" -v em="$ex_med" -v cb="$cat_best" -v cm="$cat_med" -v pb="$cp_best" -v pm="$cp_med" \
    -v d="$data_bytes" -v i="$image_bytes" 'BEGIN {
  printf "extract / cat image: best %.2f, median %.2f\n", (d / eb) / (i / cb), (d / em) / (i / cm)
  printf "extract / cp -r:     best %.2f, median %.2f\n", (d / eb) / (d / pb), (d / em) / (d / pm) }'
rm -rf "$work/tree" "$work/tree2" "$work/disc.iso"

echo "== identifying a 7 GiB sparse image (volume at the highest base)"
"$bench" sparse "$work/sparse.iso"
"$bench" identify "$work/sparse.iso"
echo "expected at most: 4 probes x 20 + 32 descriptor + root table + 16384 of default.xex"

echo "== crafted images that list far more than they hold"
"$bench" crafted "$work"
