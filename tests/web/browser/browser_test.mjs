// The web pages in a real browser: headless Chromium (Debian's, driven by playwright-core)
// against a real `ortivex-cli serve` with the sample bots. The ranking shows them, a program
// page links to a battle, the viewer plays, pauses and seeks (the canvas changes only while it
// plays), and the console shows no error. Every wait has a time-out; the server is stopped by
// its process id.
//
//   node browser_test.mjs CLI BOTS_DIR ASSETS_DIR [SCREENSHOT_DIR]
//
// Exit 0: passed; 1: failed; 77: Chromium or playwright-core is not installed (skipped).

import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const [cli, botsDir, assetsDir, shotsDir] = process.argv.slice(2);
const deadline = setTimeout(() => fail('the whole test took longer than 150 s'), 150000);
let server = null;
let context = null;
let userData = null;
let root = null;

function cleanup() {
  if (server && server.exitCode === null) {
    try { process.kill(server.pid, 'SIGTERM'); } catch (e) { /* already gone */ }
  }
  if (root) fs.rmSync(root, { recursive: true, force: true });
  if (userData) fs.rmSync(userData, { recursive: true, force: true });
}

async function fail(why) {
  console.error('FAIL: ' + why);
  try { if (context) await Promise.race([context.close(), sleep(5000)]); } catch (e) { /* closing */ }
  cleanup();
  process.exit(1);
}

process.on('unhandledRejection', (e) => fail(String(e && e.stack || e)));
process.on('uncaughtException', (e) => fail(String(e && e.stack || e)));

function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }

async function waitFor(what, ms, test) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) await fail('timed out waiting for ' + what);
    await sleep(100);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
    s.on('error', reject);
  });
}

let chromium;
let browserPath;
try {
  ({ chromium } = await import('playwright-core'));
  browserPath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
} catch (e) {
  console.error('SKIP: Chromium or playwright-core is not installed (scripts/test installs them)');
  process.exit(77);
}

// The contest: the sample bots as records in a fresh database.
root = fs.mkdtempSync(path.join(os.tmpdir(), 'ortivex-web-'));
fs.cpSync(assetsDir, path.join(root, 'assets'), { recursive: true });
fs.mkdirSync(path.join(root, 'database'));
const bots = fs.readdirSync(botsDir).filter((f) => f.endsWith('.qs')).sort();
for (const bot of bots) {
  const name = bot.replace(/\.qs$/, '');
  execFileSync(cli, ['record', path.join(botsDir, bot), '--name', name, '--author',
    'Ortivex samples', '--key', 'sample-' + name, '-o', path.join(root, 'database', 'sample-' + name)],
  { timeout: 30000 });
}
const contestPort = await freePort();
fs.writeFileSync(path.join(root, 'assets', 'config.json'), JSON.stringify({
  server: { enable: true, listen: contestPort, version: 'browser test', 'http rate': 0 },
  keys: [{ key: 'browser-test-key' }],
}));
server = spawn(cli, ['serve', '--root', root, '--scoring-every', '500', '--reload-every', '300',
  '--http', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
let output = '';
server.stdout.on('data', (d) => { output += d.toString(); });
server.stderr.on('data', (d) => process.stderr.write(d));
const base = await waitFor('the web server line', 20000, async () => {
  const m = output.match(/web server listening on (http:\/\/[^\s]+)/);
  return m ? m[1] : null;
});
const ranking = await waitFor('a scored ranking', 30000, async () => {
  try {
    const r = await fetch(base + 'api/ranking', { signal: AbortSignal.timeout(3000) });
    const j = await r.json();
    return j.programs.length === bots.length && j.programs.every((p) => p.battles > 0) ? j : null;
  } catch (e) { return null; }
});

userData = fs.mkdtempSync(path.join(os.tmpdir(), 'ortivex-chromium-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
context = await chromium.launchPersistentContext(userData, {
  executablePath: browserPath, headless: true, args, timeout: 30000,
  viewport: { width: 1100, height: 1000 },
});
const page = context.pages()[0] || await context.newPage();
// The pages' policy forbids string evaluation, which waitForFunction needs: the viewer's
// state is polled with plain evaluations instead.
const viewer = () => page.evaluate(() => window.ortivexViewer || {});
const viewerUntil = (what, ms, test) => waitFor(what, ms, async () => test(await viewer()));
page.setDefaultTimeout(15000);
const errors = [];
page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
page.on('pageerror', (e) => errors.push(String(e)));

// The ranking shows every bot in the table's order.
await page.goto(base, { timeout: 15000 });
const rows = await page.locator('table.rank tbody tr').allInnerTexts();
if (rows.length !== bots.length) await fail('the ranking shows ' + rows.length + ' rows');
ranking.programs.forEach((p, i) => {
  if (!rows[i].includes(p.name)) fail('row ' + i + ' does not show ' + p.name);
});
if (await page.locator('img[src="/static/rank1.png"]').count() !== 1) await fail('no first medal');
if (shotsDir) await page.screenshot({ path: path.join(shotsDir, 'web-ranking.png'), fullPage: true });

// A program page links to its battles.
await page.locator('table.rank tbody tr').first().locator('a').click({ timeout: 15000 });
await page.waitForURL(/\/program\/[0-9a-f]{16}$/, { timeout: 15000 });
const watch = page.locator('a.watch');
if (await watch.count() !== bots.length - 1) await fail('the program page has ' + await watch.count() + ' battle links');
await watch.first().click({ timeout: 15000 });
await page.waitForURL(/\/battle\/[0-9a-f]{16}\/[0-9a-f]{16}$/, { timeout: 15000 });

// The viewer plays, pauses and seeks.
await viewerUntil('the viewer to load its battle', 20000, (v) => v.ready);
const canvas = () => page.evaluate(() => document.getElementById('view').toDataURL());
await viewerUntil('the viewer to play', 15000, (v) => v.frame > 5);
const a = await canvas();
const playedTo = (await viewer()).frame;
await viewerUntil('the viewer to play on', 15000, (v) => v.frame > playedTo + 5);
const b = await canvas();
if (a === b) await fail('the canvas did not change while playing');
await page.click('#play');
if (await page.evaluate(() => window.ortivexViewer.playing)) await fail('pause did not stop the viewer');
const paused = await canvas();
const frameAtPause = await page.evaluate(() => window.ortivexViewer.frame);
await sleep(600);
if (await canvas() !== paused || await page.evaluate(() => window.ortivexViewer.frame) !== frameAtPause) {
  await fail('the canvas changed while paused');
}
const frames = await page.evaluate(() => window.ortivexViewer.frames);
await page.locator('#seek').fill(String(Math.floor((frames - 1) / 2)));
await viewerUntil('the seek', 5000, (v) => v.frame === Math.floor((frames - 1) / 2));
if (await canvas() === paused) await fail('seeking did not change the canvas');
// The timeline seeks too: a click near its start.
const box = await page.locator('#timeline').boundingBox();
await page.mouse.click(box.x + 2, box.y + box.height / 2);
if (await page.evaluate(() => window.ortivexViewer.frame) > frames / 4) await fail('a click on the timeline did not seek');
await page.click('#play');
await viewerUntil('the viewer to play again', 10000, (v) => v.frame > 8);
if (shotsDir) await page.screenshot({ path: path.join(shotsDir, 'web-viewer.png'), fullPage: true });

if (errors.length) await fail('console errors: ' + errors.join(' | '));
await Promise.race([context.close(), sleep(10000)]);
context = null;
cleanup();
clearTimeout(deadline);
console.log('browser test passed: ' + rows.length + ' programs, viewer of ' + frames + ' frames');
process.exit(0);
