// Draws the Quellmar brand mark (a ring with a tail and a small spark) as an
// 853 × 922 RGBA PNG. Run it by hand when the artwork changes; the PNG it writes
// is committed, so the page's build needs nothing but node.
//   node tools/draw-mark.mjs assets/quellmar-mark.png
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const W = 853;
const H = 922;

const CRC_TABLE = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

function encodePng(width, height, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 4 + 1)] = 0; // no filter
    rgba.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Signed distances (negative inside) of the shapes the mark is made of.
const ring = (x, y) => Math.abs(Math.hypot(x - 410, y - 420) - 262) - 74;
function capsule(x, y, ax, ay, bx, by, r) {
  const px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const t = Math.max(0, Math.min(1, (px * dx + py * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - t * dx, py - t * dy) - r;
}
const tail = (x, y) => capsule(x, y, 585, 652, 712, 822, 66);
function spark(x, y) {
  // A four-pointed star: the union of two thin diamonds, softened.
  const cx = 742, cy = 118;
  const u = Math.abs(x - cx), v = Math.abs(y - cy);
  const a = (u / 24 + v / 96) - 1;
  const b = (u / 96 + v / 24) - 1;
  return Math.min(a, b) * 22;
}
const mark = (x, y) => Math.min(ring(x, y), tail(x, y));

const mix = (a, b, t) => a + (b - a) * t;
const TOP = [0xdf, 0xce, 0xf7];
const MID = [0xbc, 0xa7, 0xfa];
const LOW = [0x7b, 0x55, 0xb4];

function fillColour(x, y) {
  const t = Math.max(0, Math.min(1, (x * 0.45 + y * 0.9) / (W * 0.45 + H * 0.9)));
  const [from, to, s] = t < 0.45 ? [TOP, MID, t / 0.45] : [MID, LOW, (t - 0.45) / 0.55];
  // A soft highlight along the upper left of the ring gives it some depth.
  const light = Math.max(0, 1 - Math.hypot(x - 290, y - 250) / 260) * 0.35;
  return from.map((c, i) => Math.min(255, mix(c, to[i], s) + (255 - mix(c, to[i], s)) * light));
}

const pixels = Buffer.alloc(W * H * 4);
const SAMPLES = [-0.25, 0.25];
for (let y = 0; y < H; y++) {
  for (let x = 0; x < W; x++) {
    let cover = 0;
    let sparkCover = 0;
    for (const oy of SAMPLES) {
      for (const ox of SAMPLES) {
        cover += Math.max(0, Math.min(1, 0.5 - mark(x + ox, y + oy))) / 4;
        sparkCover += Math.max(0, Math.min(1, 0.5 - spark(x + ox, y + oy))) / 4;
      }
    }
    const d = mark(x, y);
    const glow = d > 0 ? 0.22 * Math.exp(-d / 26) : 0;
    const [r, g, b] = fillColour(x, y);
    // Composite: glow under the mark, the spark on top in the lightest tone.
    let a = glow;
    let cr = MID[0], cg = MID[1], cb = MID[2];
    const fa = cover;
    cr = mix(cr, r, fa); cg = mix(cg, g, fa); cb = mix(cb, b, fa);
    a = fa + a * (1 - fa);
    const sa = sparkCover;
    cr = mix(cr, 0xf1, sa); cg = mix(cg, 0xed, sa); cb = mix(cb, 0xf6, sa);
    a = sa + a * (1 - sa);
    const o = (y * W + x) * 4;
    pixels[o] = Math.round(cr);
    pixels[o + 1] = Math.round(cg);
    pixels[o + 2] = Math.round(cb);
    pixels[o + 3] = Math.round(a * 255);
  }
}

const target = process.argv[2] ?? 'assets/quellmar-mark.png';
writeFileSync(target, encodePng(W, H, pixels));
console.log(`wrote ${target}`);
