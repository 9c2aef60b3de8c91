// The page under axe-core's accessibility rules in Chromium: every scene of the
// browser preview and both tabs of the interview, in the dark and the light
// palette, with no violation.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { LOCAL_STATUS, closePreview, openPreview, startHarness } from './interview/harness.mjs';
import { repoRoot } from './support.mjs';

const { source: AXE_SOURCE } = createRequire(join(repoRoot, 'ui/package.json'))('axe-core');

const PALETTES = ['dark', 'light'];
const SCENES = ['', 'brief', 'scope', 'active', 'paused', 'history'];

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness?.close(); });

/**
 * The violations on the page as it is now, one line each: rule, impact and the
 * first few elements. The script goes in through the debugging protocol, which
 * the page's content security policy does not govern.
 */
async function violations(page) {
  await page.evaluate(AXE_SOURCE);
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => `${v.id} (${v.impact}): ${v.help} — ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
  });
  return found;
}

async function openScene(scene, palette) {
  const context = await harness.browser.newContext({ viewport: { width: 1180, height: 820 }, colorScheme: palette });
  const page = await context.newPage();
  await page.addInitScript((value) => localStorage.setItem('quellmar.appearance.v1', value), palette);
  await page.goto(`${harness.base}?preview${scene ? `&scene=${scene}` : ''}`);
  await page.locator('#screen-title').waitFor();
  // The view fades in; look at it once it has settled (the live dot pulses for ever).
  await page.evaluate(() => Promise.all(document.getAnimations()
    .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity).map((a) => a.finished)));
  return page;
}

describe('accessibility scan', () => {
  for (const palette of PALETTES) {
    for (const scene of SCENES) {
      test(`scene "${scene || 'none'}" in the ${palette} palette has no violation`, async () => {
        const page = await openScene(scene, palette);
        assert.equal(await page.evaluate(() => document.documentElement.dataset.theme ?? ''), palette);
        assert.deepEqual(await violations(page), []);
        await page.context().close();
      });
    }

    test(`the interview and draft tabs in the ${palette} palette have no violation`, async () => {
      const page = await openPreview(harness, { theme: palette, auto: { ai_status: LOCAL_STATUS, ai_cancel: null } });
      await page.click('#start-interview');
      await page.waitForSelector('#ai-screen');
      await page.waitForSelector('.ai-connection-state');
      assert.deepEqual(await violations(page), [], 'interview tab, service chosen');
      await page.click('[data-ai-mode="local"]');
      await page.waitForSelector('.ai-connection-state.connected');
      await page.fill('#ai-composer', 'Every Friday I combine three sales reports.');
      assert.deepEqual(await violations(page), [], 'interview tab');
      await page.click('#ai-tab-brief');
      await page.fill('#ai-title', 'Weekly report');
      assert.deepEqual(await violations(page), [], 'draft tab');
      await closePreview(page);
    });
  }
});
