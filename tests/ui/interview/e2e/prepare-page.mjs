// Builds the page of the end-to-end run: the program's own built page with the
// interview driver added as one more script module.
//   node prepare-page.mjs DIST_DIR DRIVER.js OUT_DIR
import { cpSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [dist, driver, out] = process.argv.slice(2);
rmSync(out, { recursive: true, force: true });
cpSync(dist, out, { recursive: true });
cpSync(driver, join(out, 'interview-driver.js'));
const index = join(out, 'index.html');
const html = readFileSync(index, 'utf8');
if (!html.includes('</head>')) throw new Error('the built page has no head');
writeFileSync(index, html.replace('</head>', '<script type="module" src="/interview-driver.js"></script>\n</head>'));
