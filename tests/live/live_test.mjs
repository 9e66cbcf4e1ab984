// Browser tests of `panelhost serve`: Playwright drives Debian's chromium on
// the live page, clicks gauges, holds variables, follows the recorder, sees a
// crashing gauge reported, and sees a panel fed by a stand-in FlightGear (the
// recorded feed sent over loopback UDP). run.sh checks that node, playwright-core
// and chromium are there (else the test is skipped with the reason).
//
// PANELHOST may be panelhost.exe: it then runs under Wine (run.sh checks that
// Wine can), given its paths as Windows sees them (Z:\...), and the same
// tests hold for it.
//
//   node live_test.mjs PANELHOST MODULE_DIR TEST_MODULE_DIR SOURCE_DIR
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { chromium } from 'playwright-core';

const [panelhost, moduleDir, testModuleDir, sourceDir] = process.argv.slice(2);
const CHROMIUM = process.env.PANEL_CHROMIUM || '/usr/bin/chromium';
const WINDOWS = panelhost.endsWith('.exe');

// The command that starts panelhost with `args`, absolute paths written as
// Windows sees them under Wine.
function command(args) {
  if (!WINDOWS) return [panelhost, args];
  const windowsPath = (a) => (a.startsWith('/') ? 'Z:' + a.replaceAll('/', '\\') : a);
  return ['wine', [panelhost, ...args.map(windowsPath)]];
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// Starts panelhost serve and waits for its "on http://..." line.
async function serve(args) {
  const port = await freePort();
  const [program, words] = command(['serve', ...args, '--port', String(port)]);
  const child = spawn(program, words, {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const started = Date.now();
  while (!out.includes('http://')) {
    if (child.exitCode !== null) throw new Error('panelhost serve exited: ' + err);
    if (Date.now() - started > 20000) throw new Error('panelhost serve did not start: ' + err);
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    url: `http://127.0.0.1:${port}/`, port, child, exited,
    output: () => out, errors: () => err,
  };
}

// A hash of the canvas pixels in the panel rectangle (x, y, w, h).
async function rectHash(page, r) {
  return page.evaluate(({ x, y, w, h }) => {
    const data = document.getElementById('panel').getContext('2d').getImageData(x, y, w, h).data;
    let hash = 0;
    for (let i = 0; i < data.length; i++) hash = (hash * 31 + data[i]) | 0;
    return hash;
  }, r);
}

async function until(what, test, timeoutMs = 15000) {
  const started = Date.now();
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() - started > timeoutMs) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function openPage(browser, url) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('requestfailed', (r) => {
    if (!r.url().startsWith(url)) problems.push('request elsewhere: ' + r.url());
  });
  page.on('request', (r) => {
    if (!r.url().startsWith(url) && !r.url().startsWith('data:')) problems.push('request elsewhere: ' + r.url());
  });
  await page.goto(url);
  await until('the first frame', () => page.evaluate(() => window.liveStats.frames > 0), 60000);
  return { page, problems };
}

function gauge(hello, id) {
  const g = hello.gauges.find((x) => x.id === id);
  assert.ok(g, 'gauge ' + id + ' on the panel');
  return { ...g, rect: { x: g.x, y: g.y, w: g.width, h: g.height } };
}

// Where panel pixel (0,0) is on the screen: the canvas inside its border.
async function panelOrigin(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('panel');
    const box = canvas.getBoundingClientRect();
    return { x: box.left + canvas.clientLeft, y: box.top + canvas.clientTop };
  });
}

// Clicks at gauge pixel (gx, gy) through the canvas, as a person does.
async function clickGauge(page, g, gx, gy) {
  const o = await panelOrigin(page);
  await page.mouse.click(o.x + g.x + gx * g.scale + 0.5, o.y + g.y + gy * g.scale + 0.5);
}

async function api(page, method, pathAndQuery) {
  return page.evaluate(async ({ method, pathAndQuery }) => {
    const r = await fetch(pathAndQuery, { method });
    return { status: r.status, text: await r.text() };
  }, { method, pathAndQuery });
}

async function stop(server) {
  server.child.kill('SIGINT');
  const { code } = await server.exited;
  return code;
}

async function defaultFlight(browser) {
  const scenario = path.join(sourceDir, 'scenarios', 'default_flight.scn');
  const server = await serve([scenario, '--modules', moduleDir, '--paused']);
  try {
    const { page, problems } = await openPage(browser, server.url);
    const hello = await page.evaluate(() => window.livePanel);
    assert.equal(hello.gauges.length, 16, 'all sixteen gauges of the default flight');

    // The magneto switch: its step-up area at gauge pixel (230,150) sends
    // key event 65635 and the switch turns on the next picture. Paused, so
    // only the click can change it.
    const magneto = gauge(hello, 'magneto');
    const before = await rectHash(page, magneto.rect);
    const clickedAt = await page.evaluate(() => performance.now());
    await clickGauge(page, magneto, 230, 150);
    await until('key event 65635 listed', () =>
      page.evaluate(() => window.liveStats.events.some((e) => e.includes('key event 65635'))));
    await until('the switch drawn turned', async () => (await rectHash(page, magneto.rect)) !== before);
    const latency = (await page.evaluate(() => window.liveStats.lastFrameAt)) - clickedAt;
    console.log(`click to changed picture: ${latency.toFixed(0)} ms (measured, not asserted)`);

    // Hovering the area shows its cursor and help id.
    const o = await panelOrigin(page);
    await page.mouse.move(o.x + magneto.x + 230 * magneto.scale, o.y + magneto.y + 150 * magneto.scale);
    await until('the hover line', () =>
      page.evaluate(() => document.getElementById('hover').textContent.includes('help id 0xA206')));

    // A held variable: the tachometer's 136 at 8192 (half of 16384) turns
    // its needle, and the value shows in the list.
    const tachometer = gauge(hello, 'tachometer');
    const needleBefore = await rectHash(page, tachometer.rect);
    const row = page.locator('#variables tr[data-name="var 136"]');
    await row.locator('input.hold').fill('8192');
    await row.locator('input.hold').press('Enter');
    await until('the needle moved', async () => (await rectHash(page, tachometer.rect)) !== needleBefore);
    await until('the held value listed', async () => (await row.locator('td.value').textContent()) === '8192');
    assert.ok(await row.evaluate((r) => r.classList.contains('held')));

    // The recorder: its lamp at gauge pixel (55,9) starts it; played at
    // x16, rows arrive and can be downloaded.
    const recorder = gauge(hello, 'recorder');
    await clickGauge(page, recorder, 55, 9);
    await page.selectOption('#speed', '16');
    await page.click('#play');
    const log = await until('log rows', () =>
      page.evaluate(() => window.liveStats.log && window.liveStats.log.rows >= 3 && window.liveStats.log));
    assert.ok(log.tail.some((line) => /^\s*\d+\t/.test(line)), 'data rows in the tail: ' + log.tail.join('|'));
    assert.match(await page.locator('#recorder').textContent(), /\d+ rows/);
    const download = await api(page, 'GET', '/files/data_log.txt');
    assert.equal(download.status, 200);
    assert.match(download.text, /Recording Enabled/);
    const csv = await api(page, 'GET', '/files/data_log.csv');
    assert.equal(csv.status, 200);
    assert.match(csv.text, /^index,TAS,/);

    // The time bar back to 1 s: a fresh gauge process replays the flight
    // to there and waits, paused; Step plays one tick.
    await page.locator('#timebar').fill('18');
    await until('back at 1 s', async () => (await page.locator('#time').textContent()).startsWith('1.0 s'), 30000);
    assert.equal(await page.locator('#play').textContent(), 'Play');
    await page.click('#step');
    await until('one tick on', async () => (await page.locator('#time').textContent()).startsWith('1.1 s'));
    await page.click('#play');

    // Bad input: a 4xx with a one-line JSON error naming the input, and the
    // server goes on.
    const bad = [
      ['POST', '/api/click?x=5000&y=5', 400, 'outside every gauge'],
      ['POST', '/api/click?x=abc&y=5', 400, 'x: "abc" is not a number'],
      ['POST', '/api/click?gauge=nothing&x=1&y=1', 404, 'gauge "nothing"'],
      ['POST', '/api/hold?var=136&value=fast', 400, 'value: "fast" is not a number'],
      ['POST', '/api/hold?value=1', 400, '"var"'],
      ['POST', '/api/hold?word=3&value=1', 400, 'not a multiple of 4'],
      ['POST', '/api/speed?speed=3', 400, 'not one of 1, 4, 16'],
      ['POST', '/api/seek?tick=-1', 400, 'tick'],
      ['POST', '/api/restart', 409, 'nothing to restart'],
      ['GET', '/etc/passwd', 404, 'no such page'],
      ['GET', '/files/../serve.h', 404, 'no such page'],
    ];
    for (const [method, url, status, text] of bad) {
      const r = await api(page, method, url);
      assert.equal(r.status, status, `${method} ${url}: ${r.text}`);
      assert.equal(r.text.trim().split('\n').length, 1, `${url}: one line`);
      assert.ok(JSON.parse(r.text).error.includes(text), `${url}: ${r.text}`);
    }

    // Browsers that never read their stream neither stall this page nor
    // make the server grow.
    const rss = () => +readFileSync(`/proc/${server.child.pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1];
    const sockets = [];
    for (let i = 0; i < 4; i++) {
      const s = net.connect(server.port, '127.0.0.1');
      s.on('error', () => {});
      s.write('GET /events HTTP/1.1\r\nHost: x\r\n\r\n');
      s.pause();
      sockets.push(s);
    }
    await new Promise((r) => setTimeout(r, 1500));
    const rssBefore = rss();
    const statesBefore = await page.evaluate(() => window.liveStats.states);
    await new Promise((r) => setTimeout(r, 6000));
    const statesAfter = await page.evaluate(() => window.liveStats.states);
    // 18 ticks a second are played; a loaded machine delivers fewer, a
    // stalled page none.
    assert.ok(statesAfter - statesBefore > 18, `ticks kept coming: ${statesAfter - statesBefore} in 6 s`);
    assert.ok(rss() - rssBefore < 16 * 1024, `server memory: ${rssBefore} kB, then ${rss()} kB`);
    sockets.forEach((s) => s.destroy());
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    await stop(server);
  }
  // Ctrl-C: a clean stop with its summary.
  assert.equal((await server.exited).code, 0, server.errors());
  assert.match(server.output(), /stopped at [\d.]+ s .*key events.*log rows/);
}

async function crashingGauge(browser) {
  const scenario = path.join(sourceDir, 'tests', 'live', 'crash.scn');
  const server = await serve([scenario, '--modules', testModuleDir, '--timeout', '1']);
  try {
    const { page } = await openPage(browser, server.url);
    const hello = await page.evaluate(() => window.livePanel);
    const crasher = gauge(hello, 'crasher');
    // The left click area writes through a null pointer.
    await clickGauge(page, crasher, 10, 10);
    await page.locator('#fault').waitFor({ state: 'visible' });
    const text = await page.locator('#fault-text').textContent();
    assert.match(text, /gauge "crasher", call mouse handler at \(\d+,\d+\), event 0x20000000: signal 11 \(SIGSEGV/);
    // The server goes on: a restart brings the gauges back.
    // (The new gauge process sends the whole panel first.)
    const frames = await page.evaluate(() => window.liveStats.frames);
    await page.click('#restart');
    await page.locator('#fault').waitFor({ state: 'hidden' });
    await until('frames after the restart', () => page.evaluate((n) => window.liveStats.frames > n, frames), 30000);
    // Held at 13131, variable 500 makes the needle's callback never return:
    // the time-out stops it and names the call.
    assert.equal((await api(page, 'POST', '/api/hold?var=500&value=13131')).status, 200);
    await page.locator('#fault').waitFor({ state: 'visible' });
    assert.match(await page.locator('#fault-text').textContent(),
      /gauge "crasher", call update \(the value callbacks\): no answer within 1 s/);
    await page.close();
  } finally {
    await stop(server);
  }
  assert.equal((await server.exited).code, 0, server.errors());
  assert.match(server.output(), /2 fault\(s\)/);
}

// A UDP socket on 127.0.0.1 at a port the system chose.
function udp() {
  return new Promise((resolve) => {
    const socket = dgram.createSocket('udp4');
    socket.bind(0, '127.0.0.1', () => resolve(socket));
  });
}

async function flightGearFeed(browser) {
  const lines = readFileSync(path.join(sourceDir, 'tests', 'flightgear', 'c172p_feed.txt'), 'utf8')
    .split('\n').filter((l) => l && !l.startsWith('#'));
  const feed = await udp();  // stands for FlightGear: sends the feed from here
  const controls = await udp();  // and takes the controls here
  const feedPort = (await udp().then((s) => { const p = s.address().port; s.close(); return p; }));
  const received = [];
  controls.on('message', (m) => received.push(m.toString()));
  let sending = true;
  let next = 0;
  const timer = setInterval(() => {
    if (sending) feed.send(lines[next++ % lines.length] + '\n', feedPort, '127.0.0.1');
  }, 50);
  const scenario = path.join(sourceDir, 'scenarios', 'default_flight.scn');
  const server = await serve([scenario, '--modules', moduleDir, '--flightgear',
    '--fg-map', path.join(sourceDir, 'flightgear', 'c172p.map'),
    '--fg-feed-port', String(feedPort), '--fg-control-port', String(controls.address().port)]);
  try {
    const { page, problems } = await openPage(browser, server.url);
    const feedText = () => page.locator('#feed').textContent();
    await until('the feed shown live', async () => /: live, \d+ lines/.test(await feedText()));
    // A live flight has no time bar, step or speed.
    assert.equal(await page.locator('#timebar').isHidden(), true);
    assert.equal(await page.locator('#step').isHidden(), true);
    // The variables table names each variable's source.
    const source = (name) => page.locator(`#variables tbody tr[data-name="${name}"] td`).nth(3).textContent();
    assert.equal(await source('var 136'), 'FlightGear /engines/active-engine/rpm x 6.068148148');
    assert.equal(await source('var 357'), 'held at 0: a c172p carries no guns');
    assert.equal(await source('var 335'), "the scenario's set line: 0");
    // The magneto switch's left side: FlightGear gets its magnetos one step
    // toward 0 (from 3, both), with the mixture and starter as they are.
    const hello = await page.evaluate(() => window.livePanel);
    await clickGauge(page, gauge(hello, 'magneto'), 79, 150);
    await until('the controls sent to FlightGear', () => received.includes('2,1,0\n'), 5000);
    // Garbage on the feed is counted and the first one shown.
    feed.send('garbage', feedPort, '127.0.0.1');
    await until('the malformed datagram shown', async () =>
      /1 malformed datagrams, the first "garbage": not a line of this feed/.test(
        await page.locator('#feed-problem').textContent()));
    // FlightGear silent: lost within a second; back: live again.
    sending = false;
    const silent = Date.now();
    await until('the feed lost', async () => /FlightGear feed lost \d+ s ago/.test(await feedText()), 3000);
    const shownAfter = Date.now() - silent;
    assert.ok(shownAfter < 1000 + 250, `the lost feed showed ${shownAfter} ms after the last line`);
    sending = true;
    await until('the feed live again', async () => /: live, \d+ lines/.test(await feedText()), 3000);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    clearInterval(timer);
    await stop(server);
    feed.close();
    controls.close();
  }
  assert.match(server.output(), /the engine's state came from FlightGear/);
}

const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
let failed = false;
for (const [name, test] of [['default flight', defaultFlight], ['crashing gauge', crashingGauge],
  ['FlightGear feed', flightGearFeed]]) {
  try {
    await test(browser);
    console.log(`ok: ${name}`);
  } catch (e) {
    failed = true;
    console.log(`FAILED: ${name}: ${e.stack || e}`);
  }
}
await browser.close();
process.exit(failed ? 1 : 0);
