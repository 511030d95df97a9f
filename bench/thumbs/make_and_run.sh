#!/bin/bash
# make_and_run.sh - the thumbnail benchmark on generated photo folders, with
# the system's own tools timed on the same files for comparison.
#
#   bench/thumbs/make_and_run.sh [N] [WORKDIR]
#
#   N        photos per folder (default 20: about two and a half minutes on 2 cores to
#            make both folders the first time; they are kept and reused)
#   WORKDIR  where the folders go (default BUILD_DIR/bench-corpus)
#
# Environment: BUILD_DIR (default <project>/build) is the build folder whose
# bin/bench_thumbs is run; it is built there when missing. CORPUS_SCRIPT is the
# photo generator (default <project>/../shared/bench/make_corpus.sh).
#
# Two folders of the same N photos are made: one with EXIF thumbnails, one
# without (EXIF_THUMB=0). On the folder without them, gdk-pixbuf-thumbnailer
# (two at a time, 80 pixels) and djpeg -scale 1/8 (two at a time, the cost of
# decoding alone) are timed, then bench_thumbs runs on both folders, and the
# ratios to the targets are printed.
set -euo pipefail
export LC_ALL=C

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
N=${1:-20}
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
WORK=$(realpath -m "${2:-$BUILD_DIR/bench-corpus}")
CORPUS_SCRIPT=${CORPUS_SCRIPT:-$ROOT/../shared/bench/make_corpus.sh}
BENCH=$BUILD_DIR/bin/bench_thumbs

for tool in gdk-pixbuf-thumbnailer djpeg; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
[ -f "$CORPUS_SCRIPT" ] || { echo "no photo generator at $CORPUS_SCRIPT" >&2; exit 1; }
if [ ! -x "$BENCH" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR" --target bench_thumbs
fi

EXIF_DIR=$WORK/photos-exif-$N
PLAIN_DIR=$WORK/photos-noexif-$N
mkdir -p "$WORK"
echo "== making $N photos with and without EXIF thumbnails in $WORK"
WORK="$WORK/.corpus-work" bash "$CORPUS_SCRIPT" "$EXIF_DIR" "$N" | tail -1
EXIF_THUMB=0 WORK="$WORK/.corpus-work" bash "$CORPUS_SCRIPT" "$PLAIN_DIR" "$N" | tail -1

now() { date +%s.%N; }
rate() { awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", n / (b - a) }'; }

# Every tool reads the files from the page cache, as ours does.
cat "$PLAIN_DIR"/photo_*.jpg "$EXIF_DIR"/photo_*.jpg >/dev/null

OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
slowest() { sort -g | head -1; }

# Whole processes against whole processes: each side is timed from outside,
# start-up included, over the same photos; three turns each, in alternation,
# and the median rate of each side is compared.
gdk_turn() {
  local t0 t1
  t0=$(now)
  ls "$PLAIN_DIR"/photo_*.jpg | xargs -P 2 -I{} sh -c 'gdk-pixbuf-thumbnailer -s 80 "$1" "$2/$(basename "$1").png"' _ {} "$OUT"
  t1=$(now)
  rate "$N" "$t0" "$t1"
}
ours_turn() {
  local t0 t1
  t0=$(now)
  "$BENCH" "$PLAIN_DIR" --cold-only >/dev/null 2>&1
  t1=$(now)
  rate "$N" "$t0" "$t1"
}
echo "== no EXIF thumbnails, $N photos, whole processes timed from outside (start-up included), three turns each:"
echo "   gdk-pixbuf-thumbnailer -s 80 two at a time, and bench_thumbs --cold-only (two workers)"
GDK_RATES=() OURS_RATES=()
for turn in 1 2 3; do
  GDK_RATES+=("$(gdk_turn)")
  OURS_RATES+=("$(ours_turn)")
done
GDK_RATE=$(printf '%s\n' "${GDK_RATES[@]}" | median)
OURS_RATE=$(printf '%s\n' "${OURS_RATES[@]}" | median)
echo "   gdk-pixbuf-thumbnailer: ${GDK_RATES[*]} thumbnails/s (median $GDK_RATE)"
echo "   bench_thumbs:           ${OURS_RATES[*]} thumbnails/s (median $OURS_RATE)"

echo "== djpeg -scale 1/8, two at a time, same photos"
t0=$(now)
ls "$PLAIN_DIR"/photo_*.jpg | xargs -P 2 -I{} djpeg -scale 1/8 -outfile /dev/null {}
t1=$(now)
DJPEG_RATE=$(rate "$N" "$t0" "$t1")
echo "   $DJPEG_RATE decodes/s (whole processes)"

echo "== bench_thumbs, photos without EXIF thumbnails"
"$BENCH" "$PLAIN_DIR" | tee "$OUT/plain.txt"
echo "== bench_thumbs, photos with EXIF thumbnails"
"$BENCH" "$EXIF_DIR" | tee "$OUT/exif.txt"

field() { grep '^RESULT' "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
PLAIN_COLD=$(field "$OUT/plain.txt" cold_rate)
PLAIN_WARM=$(field "$OUT/plain.txt" warm_rate)
UI_MAX=$(printf '%s\n' "$(field "$OUT/plain.txt" cold_ui_ms)" "$(field "$OUT/plain.txt" warm_ui_ms)" \
                      "$(field "$OUT/exif.txt" cold_ui_ms)" "$(field "$OUT/exif.txt" warm_ui_ms)" | sort -g | tail -1)
UI_CPU_MAX=$(printf '%s\n' "$(field "$OUT/plain.txt" cold_ui_cpu_ms)" "$(field "$OUT/plain.txt" warm_ui_cpu_ms)" \
                      "$(field "$OUT/exif.txt" cold_ui_cpu_ms)" "$(field "$OUT/exif.txt" warm_ui_cpu_ms)" | sort -g | tail -1)

echo "== bench_thumbs --cold-only, photos with EXIF thumbnails, five runs (rate inside the process)"
EXIF_RATES=()
for run in 1 2 3 4 5; do
  "$BENCH" "$EXIF_DIR" --cold-only >"$OUT/exif-$run.txt" 2>&1
  EXIF_RATES+=("$(field "$OUT/exif-$run.txt" cold_rate)")
done
EXIF_MEDIAN=$(printf '%s\n' "${EXIF_RATES[@]}" | median)
EXIF_SLOWEST=$(printf '%s\n' "${EXIF_RATES[@]}" | slowest)
echo "   ${EXIF_RATES[*]} thumbnails/s"

check() { # label value target
  awk -v l="$1" -v v="$2" -v t="$3" -v u="$4" 'BEGIN {
    printf "%-52s %10.2f %-4s (target %s %s) %s\n", l, v, u, (u == "ms" ? "<=" : ">="), t, \
      ((u == "ms" ? v <= t : v >= t) ? "met" : "NOT MET") }'
}
echo
echo "== summary ($N photos per folder)"
check "no EXIF, cold, whole processes: ours / gdk-pixbuf-thumbnailer x2" "$(awk -v a="$OURS_RATE" -v b="$GDK_RATE" 'BEGIN{print a/b}')" 1.25 x
echo "     (ours $OURS_RATE/s, gdk-pixbuf-thumbnailer $GDK_RATE/s)"
check "no EXIF, cold, whole processes: ours / djpeg -scale 1/8 x2" "$(awk -v a="$OURS_RATE" -v b="$DJPEG_RATE" 'BEGIN{print a/b}')" 0.8 x
echo "     (ours $OURS_RATE/s, djpeg $DJPEG_RATE/s; inside the process ours makes $PLAIN_COLD/s)"
check "EXIF thumbnails, cold: median of five runs" "$EXIF_MEDIAN" 3000 /s
check "EXIF thumbnails, cold: slowest of five runs" "$EXIF_SLOWEST" 1500 /s
check "warm / cold (no EXIF)" "$(awk -v a="$PLAIN_WARM" -v b="$PLAIN_COLD" 'BEGIN{print a/b}')" 30 x
check "longest UI stretch on thumbnail work (wall time)" "$UI_MAX" 10 ms
check "longest UI stretch on thumbnail work (processor time)" "$UI_CPU_MAX" 10 ms
