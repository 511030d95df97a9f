#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UBSan in build-fuzz/, makes their seed corpora from the test material, and
# runs one of them.
#
#   scripts/fuzz.sh list                        the targets
#   scripts/fuzz.sh TARGET [SECONDS] [OPTION...] run one (60 s by default);
#                                               options go to libFuzzer
#   scripts/fuzz.sh all [SECONDS]               run each in turn
#
# The corpus grows in build-fuzz/corpus/TARGET/ (delete it to start again
# from the seeds); crashing inputs land in build-fuzz/findings/TARGET/.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
material=${ORVANE_CORPUS_DIR:-$root/../shared/corpus}
lock=${ORVANE_BUILD_LOCK:-/tmp/orvane-build.lock}

targets=(jpeg ownreaders exif thumbsdb cache ini modernformats)
declare -A about=(
  [jpeg]="JPEG header, full, reduced and DC-only reads, EXIF thumbnail"
  [ownreaders]="PCX, DCX, PSD, TGA, icon directory, DWG preview (first byte picks)"
  [exif]="EXIF block: own reader, information and EXIF listings, thumbnail"
  [thumbsdb]="thumbs.db catalog file and Catalog stream"
  [cache]="thumbnail cache: DataIDX.\$ index and TmpData.\$ slots"
  [ini]="INI parser; rewrites keep sections and keys"
  [modernformats]="HEIF, AVIF and JPEG XL: parameters, EXIF block, frames, reduced reads"
)
# The largest input libFuzzer makes for each target.
declare -A max_len=(
  [jpeg]=131072 [ownreaders]=65536 [exif]=65526 [thumbsdb]=131072 [cache]=32768 [ini]=16384
  [modernformats]=65536
)

usage() {
  sed -n '2,13s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

install_clang() {
  local p missing=()
  for p in clang libclang-rt-14-dev; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

build_target() {
  # CC and CXX count only when the tree is first configured.
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON \
    -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF >/dev/null
  flock "$lock" cmake --build "$build" --target "fuzz_$1" -j2
}

# ---------------------------------------------------------------------------
# Seeds. Each function fills $1 from the test material, converting pictures
# where the material has no file of the kind.

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }

# Copies the files given after $1 and $2 into folder $1, each at most $2 bytes.
copy_seeds() {
  local out=$1 limit=$2 f
  shift 2
  for f in "$@"; do
    [ -f "$f" ] || continue
    head -c "$limit" "$f" >"$out/$(basename "$f")"
  done
}

seed_jpeg() {
  local out=$1 tmp=$1/.make photo=$material/exif/exifsamples_gps_DSCN0010.jpg f
  mkdir -p "$tmp"
  # Camera files with their EXIF data, maker notes, thumbnails and profiles,
  # the picture made small (the EXIF target reads their EXIF blocks whole).
  for f in "$material"/exif/*.jpg "$material"/exif/orientation/*_[1368].jpg; do
    convert "$f" -resize '96x96>' -quality 80 jpg:"$out/$(basename "$f")" 2>/dev/null || true
  done
  cp "$material/exif/exifsamples_Canon_40D.jpg" "$out/camera_Canon_40D.jpg"
  # One photo in each encoding the decoder treats apart, kept small.
  djpeg -scale 1/8 "$photo" >"$tmp/small.ppm"
  cjpeg -quality 75 "$tmp/small.ppm" >"$out/gen_baseline.jpg"
  cjpeg -progressive "$tmp/small.ppm" >"$out/gen_progressive.jpg"
  cjpeg -arithmetic "$tmp/small.ppm" >"$out/gen_arithmetic.jpg"
  cjpeg -restart 1B "$tmp/small.ppm" >"$out/gen_restart.jpg"
  cjpeg -grayscale "$tmp/small.ppm" >"$out/gen_grey.jpg"
  cjpeg -sample 1x1 "$tmp/small.ppm" >"$out/gen_444.jpg"
  cjpeg -sample 2x1 -optimize "$tmp/small.ppm" >"$out/gen_422.jpg"
  # Sequential, but one scan per component.
  printf '0: 0 63 0 0;\n1: 0 63 0 0;\n2: 0 63 0 0;\n' >"$tmp/scans.txt"
  cjpeg -scans "$tmp/scans.txt" "$tmp/small.ppm" >"$out/gen_noninterleaved.jpg"
  convert "$tmp/small.ppm" -colorspace CMYK jpg:"$out/gen_cmyk.jpg"
  # Baseline files over a megapixel take the DC-only decoder at 1/8.
  convert "$photo" -resize '1200x900!' ppm:"$tmp/large.ppm"
  cjpeg -quality 3 -baseline "$tmp/large.ppm" >"$out/gen_dc_420.jpg"
  cjpeg -quality 3 -baseline -sample 1x1 -restart 2 "$tmp/large.ppm" >"$out/gen_dc_444_restart.jpg"
  cjpeg -quality 3 -baseline -grayscale "$tmp/large.ppm" >"$out/gen_dc_grey.jpg"
  rm -rf "$tmp"
}

seed_ownreaders() {
  local out=$1 tmp=$1/.make m=$material/formats f n
  mkdir -p "$tmp"
  convert "$m/png/pngsuite_basn6a08.png" "$tmp/alpha.png"
  convert "$m/gif/tm_tux.gif" -resize 40x40 "$tmp/tux.png"
  convert "$material/exif/exifsamples_Canon_40D.jpg" -resize 48x32 "$tmp/photo.png"
  # The first byte picks the reader: 0 PCX, 1 DCX, 2 PSD, 3 TGA, 4 ICO, 5 DWG.
  prefixed() { { printf "\\x$1"; cat "$2"; } >"$out/$3"; }
  convert_seed() { # reader byte, seed name, convert arguments...
    local byte=$1 name=$2
    shift 2
    convert "$@" "$tmp/$name" && prefixed "$byte" "$tmp/$name" "$name"
  }
  convert_seed 00 pcx_rgb.pcx "$tmp/photo.png"
  convert_seed 00 pcx_palette.pcx "$tmp/tux.png" -type palette
  convert_seed 00 pcx_grey.pcx "$tmp/photo.png" -type grayscale
  convert_seed 00 pcx_mono.pcx "$tmp/tux.png" -type bilevel
  convert_seed 00 pcx_rgba.pcx "$tmp/alpha.png" -type TrueColorAlpha
  convert_seed 01 dcx_two.dcx "$tmp/photo.png" "$tmp/tux.png"
  convert_seed 01 dcx_one.dcx "$tmp/tux.png" -type palette
  convert_seed 02 psd_rgb.psd "$tmp/photo.png"
  convert_seed 02 psd_raw.psd "$tmp/photo.png" -compress none
  convert_seed 02 psd_rgba.psd "$tmp/alpha.png"
  convert_seed 02 psd_grey.psd "$tmp/photo.png" -colorspace gray
  convert_seed 02 psd_indexed.psd "$tmp/tux.png" -type palette
  convert_seed 02 psd_cmyk.psd "$tmp/photo.png" -colorspace cmyk
  convert_seed 02 psd_16bit.psd "$tmp/photo.png" -depth 16
  convert_seed 02 psd_bitmap.psd "$tmp/tux.png" -type bilevel
  # ImageMagick writes no zip-compressed PSD: deflate the plain one's data.
  perl -MCompress::Zlib -0777 -ne '
    my $d = $_; my $p = 26;
    $p += 4 + unpack("N", substr($d, $p, 4)) for 1 .. 3; # colour table, resources, layers
    print substr($d, 0, $p), pack("n", 2), compress(substr($d, $p + 2));
  ' "$tmp/psd_raw.psd" >"$tmp/psd_zip.psd"
  prefixed 02 "$tmp/psd_zip.psd" psd_zip.psd
  convert_seed 03 tga_rgb.tga "$tmp/photo.png"
  convert_seed 03 tga_rgb_rle.tga "$tmp/photo.png" -compress rle
  convert_seed 03 tga_rgba_rle.tga "$tmp/alpha.png" -compress rle
  convert_seed 03 tga_mapped.tga "$tmp/tux.png" -type palette
  convert_seed 03 tga_mapped_rle.tga "$tmp/tux.png" -type palette -compress rle
  convert_seed 03 tga_grey_rle.tga "$tmp/photo.png" -type grayscale -compress rle
  convert_seed 03 tga_topleft.tga "$tmp/photo.png" -orient TopLeft
  for f in "$m"/ico/*.ico "$m"/ico/*.cur; do
    n=$(stat -c %s "$f")
    if [ "$n" -lt "${max_len[ownreaders]}" ]; then
      prefixed 04 "$f" "ico_$(basename "$f")"
    fi
  done
  # The previews sit near the start of a drawing; the rest is not read.
  for f in "$material"/dwg/*.dwg; do
    head -c $((${max_len[ownreaders]} - 1)) "$f" >"$tmp/head.dwg"
    prefixed 05 "$tmp/head.dwg" "dwg_$(basename "$f")"
  done
  rm -rf "$tmp"
}

seed_exif() {
  local out=$1 f
  # The EXIF block of each camera file, as it follows "Exif\0\0".
  for f in "$material"/exif/*.jpg "$material"/exif/orientation/*.jpg; do
    local seed=$out/$(basename "$f" .jpg).exif
    exiftool -b -exif "$f" >"$seed" 2>/dev/null || true
    if [ ! -s "$seed" ]; then rm -f "$seed"; fi
  done
  # Small TIFF files: the same structure as a file of its own.
  for f in "$material"/formats/tiff/*; do
    if [ "$(stat -c %s "$f")" -le "${max_len[exif]}" ]; then cp "$f" "$out/"; fi
  done
}

seed_thumbsdb() {
  local out=$1
  copy_seeds "$out" "${max_len[thumbsdb]}" "$material"/thumbsdb/*.db
  # A Catalog stream on its own: header (size 16, version 7, 2 records,
  # 96 x 96), then per record its length, number, time, UTF-16 name, 4 zeros.
  {
    le16 16; le16 7; le32 2; le32 96; le32 96
    le32 30; le32 1; le32 0xB5A4A000; le32 0x01DA6B9E; printf 'a\0.\0j\0p\0g\0'; le32 0
    le32 32; le32 2; le32 0xB5A4A000; le32 0x01DA6B9E; printf 'B\0.\0J\0P\0E\0G\0'; le32 0
  } >"$out/catalog_stream"
}

seed_cache() {
  local out=$1 tmp=$1/.make f k=0 jpegs=()
  mkdir -p "$tmp"
  # Thumbnails as the cache keeps them: small baseline JPEGs at quality 90.
  for f in exifsamples_Canon_40D.jpg exifsamples_gps_DSCN0010.jpg orientation/portrait_6.jpg; do
    convert "$material/exif/$f" -strip -thumbnail 80x80 -quality 90 -interlace none \
      jpg:"$tmp/$k.jpg"
    jpegs+=("$tmp/$k.jpg")
    k=$((k + 1))
  done
  # One 6000-byte slot: the length, the JPEG, zeros.
  slot() {
    local n
    n=$(stat -c %s "$1")
    le32 "$n"
    cat "$1"
    head -c $((6000 - 4 - n)) /dev/zero
  }
  local eol=$'\r\n'
  local index="2$eol?/home/user/Pictures/$eol"
  index+="IMG_0001.JPG|2024-03-01 10:15|0||||||0|0|0|0$eol"
  index+="IMG_0002.JPG|01/03/2024 10:16|1||||||0|0|0|0$eol"
  index+="?/home/user/$eol"
  index+="Pictures|2024-03-01 10:17|2|/home/user/Pictures/IMG_0001.JPG|"
  index+="/home/user/Pictures/IMG_0002.JPG|||1480000000|1480000001|0|0$eol"
  printf %s "$index" >"$tmp/index"
  {
    le16 "$(stat -c %s "$tmp/index")"
    cat "$tmp/index"
    for f in "${jpegs[@]}"; do slot "$f"; done
  } >"$out/three_slots"
  # The same index with plain line ends and no slot file.
  printf %s "${index//$'\r'/}" >"$tmp/index_lf"
  { le16 "$(stat -c %s "$tmp/index_lf")"; cat "$tmp/index_lf"; } >"$out/index_only"
  # A slot file without an index.
  { le16 0; slot "${jpegs[0]}"; } >"$out/slots_only"
  rm -rf "$tmp"
}

seed_ini() {
  local out=$1
  # No settings files in the test material: a Rec.ini as the viewer writes
  # it, and the odd things people and other programs put into INI files.
  printf '[Rec]\r\nThumbW=80\r\nThumbSpaceW=10\r\nColor=$00FF8040\r\nLastPath=/home/user/Pictures/\r\n\r\n[Window]\r\nLeft=-8\r\nMaximized=1\r\n' \
    >"$out/rec.ini"
  printf '\xef\xbb\xbf; comment\n[ Slide ]\nInterval = "5"\nMusic=\x27/home/user/a b.mp3\x27\n  key with blanks  =  0x7fffffff \n[slide]\nInterval=6\n[broken\n=novalue\nnoequals\n' \
    >"$out/odd.ini"
  printf '[History]\nCount=3\nPath1=/tmp\nPath2=-2147483648\n\0/home/user/New folder/' >"$out/written_value"
}

seed_modernformats() {
  local out=$1 tmp=$1/.make
  mkdir -p "$tmp"
  # Small photos held sideways, with EXIF data, a thumbnail and (for the
  # second HEIF) two images, as the formats' own tools write them.
  convert "$material/exif/orientation/landscape_6.jpg" -resize 96x72 "$tmp/small.jpg"
  cp "$material/exif/exifsamples_Canon_40D.jpg" "$tmp/camera.jpg"
  heif-enc -q 50 -t 32 "$tmp/small.jpg" -o "$out/small.heic" >/dev/null
  heif-enc -q 50 "$tmp/small.jpg" "$tmp/camera.jpg" -o "$out/two.heic" >/dev/null
  heif-enc -A -q 50 -t 32 "$tmp/small.jpg" -o "$out/small.avif" >/dev/null
  cjxl "$tmp/small.jpg" "$out/small.jxl" >/dev/null 2>&1
  cjxl "$tmp/camera.jpg" "$out/camera_lossy.jxl" --lossless_jpeg=0 -q 60 >/dev/null 2>&1
  rm -rf "$tmp"
}

make_seeds() {
  local target=$1 dir=$build/corpus/$1
  [ -d "$dir" ] && return 0
  echo "Making the seed corpus of $target from $material"
  [ -d "$material" ] || {
    echo "No test material at $material (set ORVANE_CORPUS_DIR)" >&2
    exit 1
  }
  mkdir -p "$dir.new"
  "seed_$target" "$dir.new"
  mv "$dir.new" "$dir"
}

# ---------------------------------------------------------------------------

run_target() {
  local target=$1 seconds=$2
  shift 2
  local tmp=$build/tmp/$target findings=$build/findings/$target
  build_target "$target"
  make_seeds "$target"
  rm -rf "$tmp"
  mkdir -p "$tmp" "$findings"
  echo "Fuzzing $target for $seconds s; findings go to $findings/"
  # UBSan stops at its first report, so that libFuzzer keeps the input;
  # leaks inside the libraries are known (fuzz/lsan.supp).
  TMPDIR=$tmp QT_QPA_PLATFORM=offscreen \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1} \
    LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan.supp:print_suppressions=0} \
    "$build/bin/fuzz_$target" -rss_limit_mb=2048 -timeout=10 \
    -max_len="${max_len[$target]}" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$@" "$build/corpus/$target"
}

[ $# -ge 1 ] || usage
case $1 in
list)
  for t in "${targets[@]}"; do printf '%-11s %s\n' "$t" "${about[$t]}"; done
  ;;
all)
  seconds=${2:-60}
  "$root/scripts/install-deps.sh"
  install_clang
  status=0
  for t in "${targets[@]}"; do run_target "$t" "$seconds" || status=1; done
  exit $status
  ;;
*)
  [ -n "${about[$1]:-}" ] || usage
  target=$1
  seconds=${2:-60}
  shift $(($# >= 2 ? 2 : 1))
  "$root/scripts/install-deps.sh"
  install_clang
  run_target "$target" "$seconds" "$@"
  ;;
esac
