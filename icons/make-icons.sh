#!/usr/bin/env bash
# Draws Quellmar's icon (a dark tile with a ring that opens into a spring, the
# source of a stream) and writes icon.png (256 px) and icon.ico (16, 24, 32, 48,
# 64 and 256 px, each a 32-bit PNG). Needs ImageMagick and python3; the results
# are committed, so only a change of the artwork needs this.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Drawn at 1024 px and scaled down, so the small sizes stay smooth.
convert -size 1024x1024 xc:none \
  -fill '#0d0e12' -draw 'roundrectangle 40,40 984,984 210,210' \
  -fill none -stroke '#2a2e3a' -strokewidth 14 -draw 'roundrectangle 47,47 977,977 204,204' \
  -stroke '#7aa2ff' -strokewidth 92 -draw 'ellipse 512,512 280,280 72,378' \
  -stroke '#5fd4c4' -strokewidth 92 -draw 'line 600,600 770,770' \
  -stroke none -fill '#5fd4c4' -draw 'circle 512,512 512,580' \
  "$work/master.png"

for size in 16 24 32 48 64 256; do
  convert "$work/master.png" -filter Lanczos -resize "${size}x${size}" -depth 8 -define png:color-type=6 "$work/$size.png"
done
cp "$work/256.png" icon.png

python3 - "$work" <<'PY'
import struct, sys, pathlib
work = pathlib.Path(sys.argv[1])
sizes = [16, 24, 32, 48, 64, 256]
images = [(work / f"{s}.png").read_bytes() for s in sizes]
header = struct.pack("<HHH", 0, 1, len(sizes))
offset = 6 + 16 * len(sizes)
entries = b""
for size, data in zip(sizes, images):
    dim = 0 if size == 256 else size
    entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
pathlib.Path("icon.ico").write_bytes(header + entries + b"".join(images))
PY
