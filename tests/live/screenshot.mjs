// Takes the README's picture of the live page (docs/screenshots/live.png):
// the default flight in the climb, the recorder writing, a variable held.
//
//   node tests/live/screenshot.mjs PANELHOST MODULE_DIR SOURCE_DIR OUT.png
import { spawn } from 'node:child_process';
import path from 'node:path';
import { chromium } from 'playwright-core';

const [panelhost, moduleDir, sourceDir, out] = process.argv.slice(2);
const port = 8000 + Math.floor(Math.random() * 1000);
const server = spawn(panelhost, ['serve', path.join(sourceDir, 'scenarios', 'default_flight.scn'),
  '--modules', moduleDir, '--port', String(port), '--paused'], { stdio: 'inherit' });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
await sleep(1500);
const browser = await chromium.launch({ executablePath: process.env.PANEL_CHROMIUM || '/usr/bin/chromium' });
try {
  const page = await browser.newPage({ viewport: { width: 1480, height: 1000 } });
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForFunction(() => window.liveStats.frames > 0, null, { timeout: 30000 });
  await page.evaluate(() => fetch('/api/seek?tick=2520', { method: 'POST' }));
  await page.waitForFunction(() => document.getElementById('time').textContent.startsWith('140.0'), null, { timeout: 60000 });
  await page.click('#play');
  await sleep(3000);
  const row = page.locator('#variables tr[data-name="var 136"]');
  await row.locator('input.hold').fill('15000');
  await row.locator('input.hold').press('Enter');
  await sleep(1500);
  await page.evaluate(() => { document.activeElement.blur(); window.scrollTo(0, 0); });
  const o = await page.evaluate(() => {
    const c = document.getElementById('panel');
    const b = c.getBoundingClientRect();
    return { x: b.left + c.clientLeft, y: b.top + c.clientTop };
  });
  await page.mouse.move(o.x + 670 + 230 * 0.36, o.y + 10 + 150 * 0.36);
  await sleep(800);
  await page.screenshot({ path: out, fullPage: false });
} finally {
  await browser.close();
  server.kill('SIGINT');
}
