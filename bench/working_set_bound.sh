#!/usr/bin/env bash
# Whether the memory bound of an image's whole work (--decode-memory) lies
# above what the work really takes. For each image and set of options, the
# budget is lowered to the need the refusal names, the entry is run with
# exactly that budget, and its peak resident memory is reported beside the
# need. Images: noise (which no encoder shrinks, the PNG trials' worst case),
# transparent noise, 16-bit transparent noise and a photograph.
#
# Usage: bench/working_set_bound.sh [PATH-TO-pimo-cli] (default:
# build/cli/pimo-cli). Needs ImageMagick's convert, python3 and GNU time.
# Exits 1 when a peak passes its need. PIMO_BENCH_SIDE sets the images'
# side in pixels (default 2000).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build/cli/pimo-cli}
[[ -x $cli ]] || { echo "pimo-cli not found at $cli" >&2; exit 2; }
side=${PIMO_BENCH_SIDE:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A PNG of random rows: colour type, bit depth, side, file.
noise_png() {
    python3 - "$@" <<'PY'
import os, struct, sys, zlib
ctype, depth, side, path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
row = side * {2: 3, 6: 4}[ctype] * depth // 8
packer = zlib.compressobj(1)
data = b''.join(packer.compress(b'\0' + os.urandom(row)) for _ in range(side)) + packer.flush()
with open(path, 'wb') as out:
    out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, depth, ctype, 0, 0, 0)))
    out.write(chunk(b'IDAT', data) + chunk(b'IEND', b''))
PY
}
noise_png 2 8 "$side" "$work/noise.png"
noise_png 6 8 "$side" "$work/noise-alpha.png"
noise_png 6 16 "$side" "$work/noise-alpha16.png"
convert -size "${side}x${side}" plasma:fractal -quality 92 "$work/photo.jpg"

cases=(
    "-f png" "-f png --png-level 4" "-f jpeg" "-f gif" "--mode auto" "-f png --rotate 90"
    "-f png --resize 150%" "-f jpeg --resize 50%" "-f jpeg --target-size 300"
    "-f png --colors 256 --quantizer liq" "-f png --score" "-f jpeg --target-quality 2"
)
over=0
printf '%-18s %-36s %9s %9s %6s\n' image options need-MiB peak-MiB ratio
for image in noise.png noise-alpha.png noise-alpha16.png photo.jpg; do
    for options in "${cases[@]}"; do
        budget=16 need=""
        # A refusal after loading may name more than the one before it.
        for _ in 1 2 3; do
            rm -rf "$work/out"
            # shellcheck disable=SC2086
            /usr/bin/time -f %M -o "$work/peak" "$cli" -j 1 --decode-memory "$budget" \
                -o "$work/out" $options "$work/$image" >"$work/log" 2>&1 || true
            need=$(sed -n 's/.*needs about \([0-9]*\) MiB.*/\1/p' "$work/log" | head -1)
            [[ -z $need ]] && break
            budget=$need
        done
        peak=$(($(tail -1 "$work/peak") / 1024))
        ratio=$(python3 -c "print(f'{$peak / $budget:.2f}')")
        printf '%-18s %-36s %9s %9s %6s\n' "$image" "$options" "$budget" "$peak" "$ratio"
        ((peak <= budget)) || over=1
    done
done
exit $over
