// Shared pieces of the page's browser tests: a static server for the built
// page on loopback, and Debian's Chromium driven through playwright-core.
import { createServer } from 'node:http';
import { readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '../..');
const requireFromUi = createRequire(join(repoRoot, 'ui/package.json'));
const { chromium } = requireFromUi('playwright-core');

export const distDir = resolve(process.env.QUELLMAR_DIST_DIR ?? join(repoRoot, 'build/dist'));
export const artifactsDir = resolve(process.env.QUELLMAR_UI_ARTIFACTS ?? join(repoRoot, 'build/artifacts/ui'));

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
};

/** Serves dist/ on 127.0.0.1 with the program's content policy; resolves to its origin. */
export function serveDist() {
  const server = createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    let path = normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, '');
    if (path === '/' || path === '') path = '/index.html';
    const file = join(distDir, path);
    if (!file.startsWith(distDir) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'content-type': TYPES[extname(file)] ?? 'application/octet-stream',
      'content-security-policy': "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; " +
        "img-src 'self' data:; connect-src 'self'; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'",
    });
    response.end(readFileSync(file));
  });
  return new Promise((resolveServer) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolveServer({ origin: `http://127.0.0.1:${port}`, close: () => new Promise((done) => server.close(done)) });
    });
  });
}

/**
 * Starts Debian's headless Chromium. Playwright gives it a fresh temporary
 * profile (--user-data-dir) and removes it on close; each test then opens its
 * own context, so storage never leaks between tests.
 */
export function startBrowser() {
  return chromium.launch({
    executablePath: process.env.QUELLMAR_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
    ],
  });
}

/**
 * Starts watching every element that `selectors` match now. `detachedSince`
 * then names those that a redraw took out of the document since, even where
 * it put the same element back (a move detaches it too: focus, scroll and an
 * input method's composition are lost on the way).
 */
export function keepWatch(page, selectors) {
  return page.evaluate((list) => {
    const watched = list.flatMap((selector) =>
      [...document.querySelectorAll(selector)].map((element, at) => ({ name: `${selector} [${at}]`, element })));
    const removed = [];
    new MutationObserver((records) => {
      for (const record of records) removed.push(...record.removedNodes);
    }).observe(document, { childList: true, subtree: true });
    window.__watch = { watched, removed };
    return watched.length;
  }, selectors);
}

export function detachedSince(page) {
  return page.evaluate(() => {
    const { watched, removed } = window.__watch;
    return watched
      .filter(({ element }) => !element.isConnected || removed.some((node) => node.contains(element)))
      .map(({ name }) => name);
  });
}
