// Builds the page into one folder: index.html and assets/ with the script, the
// style sheet, the font and the brand image, each under a content-hashed name.
//   node build.mjs --out DIR
// The folder is filled afresh on every run, so it never holds stale files.
// It also holds hashed-names.txt, the names given by hashed() one a line: the
// program's asset table marks exactly those files as cacheable and leaves the
// list itself out, so whether a file may be kept is decided here and only here.
import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const here = dirname(fileURLToPath(import.meta.url));

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && process.argv[at + 1] ? process.argv[at + 1] : fallback;
}

const outDir = resolve(option('--out', join(here, '..', 'dist')));

// Eight characters of the content's SHA-256, URL-safe and without "-", so the
// hash is always the part of the name after its last hyphen.
const hashedNames = [];
function hashed(stem, extension, bytes) {
  const digest = createHash('sha256').update(bytes).digest('base64url').slice(0, 8).replaceAll('-', '_');
  const path = `assets/${stem}-${digest}.${extension}`;
  hashedNames.push(path);
  return path;
}

async function build() {
  const files = new Map(); // path inside the output folder -> bytes

  const font = readFileSync(join(here, 'node_modules/@fontsource-variable/inter/files/inter-latin-wght-normal.woff2'));
  const fontPath = hashed('inter-latin', 'woff2', font);
  files.set(fontPath, font);

  const image = readFileSync(join(here, 'assets/quellmar-mark.png'));
  const imagePath = hashed('quellmar-mark', 'png', image);
  files.set(imagePath, image);

  // One style sheet: style.css first, then any other sheet of a screen in name order.
  const sheets = readdirSync(join(here, 'src')).filter((name) => name.endsWith('.css') && name !== 'style.css').sort();
  const cssSource = ['style.css', ...sheets].map((name) => readFileSync(join(here, 'src', name), 'utf8')).join('\n');
  if (!cssSource.includes('__INTER_FONT__')) throw new Error('style.css lost its font placeholder');
  const css = await esbuild.transform(cssSource.replaceAll('__INTER_FONT__', `/${fontPath}`), {
    loader: 'css',
    minify: true,
    target: ['chrome110', 'safari16'],
  });
  const cssPath = hashed('index', 'css', css.code);
  files.set(cssPath, Buffer.from(css.code));

  const script = await esbuild.build({
    entryPoints: [join(here, 'src/main.js')],
    bundle: true,
    format: 'esm',
    minify: true,
    write: false,
    target: ['chrome110', 'safari16'],
    // The interview screen shares its contract module with the native side.
    alias: { 'interview-contract': resolve(here, '../src/ai/interview-contract.js') },
    define: { __BRAND_IMAGE__: JSON.stringify(`/${imagePath}`) },
    logLevel: 'warning',
  });
  const js = script.outputFiles[0].contents;
  const jsPath = hashed('index', 'js', js);
  files.set(jsPath, Buffer.from(js));

  const template = readFileSync(join(here, 'index.html'), 'utf8');
  const html = template
    .replace('__SCRIPT__', `/${jsPath}`)
    .replace('__STYLE__', `/${cssPath}`);
  files.set('index.html', Buffer.from(html));
  files.set('hashed-names.txt', Buffer.from(hashedNames.map((path) => `${path}\n`).join('')));

  // Write into a fresh sibling folder, then swap it in, so a failed build
  // never leaves a half-written page behind.
  const staging = `${outDir}.tmp`;
  rmSync(staging, { recursive: true, force: true });
  for (const [path, bytes] of files) {
    mkdirSync(dirname(join(staging, path)), { recursive: true });
    writeFileSync(join(staging, path), bytes);
  }
  rmSync(outDir, { recursive: true, force: true });
  renameSync(staging, outDir);
  for (const [path, bytes] of files) console.log(`${path}  ${bytes.length} bytes`);
}

build().catch((error) => {
  console.error(`ui build failed: ${error.message}`);
  process.exit(1);
});
