// SPDX-License-Identifier: GPL-2.0-or-later
// Plays the browser build in Debian's chromium, headless, driven by playwright-core, and
// checks it against the headless runner. Run by tests/web.sh, which builds the page,
// installs playwright-core and makes the headless reference runs:
//
//   node browser_test.mjs WEB_DIR REFERENCE_DIR BOPPLER DATA_DIR
//
// REFERENCE_DIR holds, for each scenario NAME, NAME.keys and the runner's NAME.png and
// NAME.tones after the same keys on the same data; scenarios.json says how each is run.
// BOPPLER (the headless runner) and DATA_DIR (a fresh copy of the data the page packs)
// replay a session played with real keys.
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const [webDir, refDir, boppler, dataDir] = process.argv.slice(2);
const chromiumPath = process.env.BOPPLER_CHROMIUM || '/usr/bin/chromium';
let failures = 0;
const fail = (what) => { console.log(`FAIL: ${what}`); failures++; };
const pass = (what) => console.log(`ok: ${what}`);

// --- A PNG as RGBA, for the runner's screenshots (8-bit RGB or RGBA, any filter). -------
function decodePng(bytes) {
  let pos = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (pos < bytes.length) {
    const length = bytes.readUInt32BE(pos);
    const type = bytes.toString('latin1', pos + 4, pos + 8);
    const data = bytes.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || (data[9] !== 2 && data[9] !== 6) || data[12] !== 0)
        throw new Error('unsupported PNG');
      channels = data[9] === 2 ? 3 : 4;
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    pos += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let p = line[x];
      if (filter === 1) p += a;
      else if (filter === 2) p += b;
      else if (filter === 3) p += (a + b) >> 1;
      else if (filter === 4) {
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
        p += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = p & 255;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    for (let k = 0; k < 3; k++) rgba[i * 4 + k] = pixels[i * channels + k];
    rgba[i * 4 + 3] = 255;
  }
  return { width, height, rgba };
}

// --- The page's own files, served as tools/web.sh serves them. ---------------------------
function serve(dir) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0'], {
      cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
    let text = '';
    const look = (chunk) => {
      text += chunk;
      const m = text.match(/port (\d+)/);
      if (m) resolve({ server, origin: `http://127.0.0.1:${m[1]}` });
    };
    server.stdout.on('data', look);
    server.stderr.on('data', () => {});
    server.on('exit', (code) => reject(new Error(`http.server ended (${code}): ${text}`)));
  });
}

const scenarios = JSON.parse(readFileSync(join(refDir, 'scenarios.json'), 'utf8'));
const { server, origin } = await serve(webDir);
process.on('exit', () => server.kill());  // also when the run fails part way
const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: ['--no-sandbox', '--autoplay-policy=user-gesture-required'],
});
const errors = [];
const foreign = [];

// A page on a browser profile of its own (its own IndexedDB), watched for console errors
// and for requests that leave the page's own server.
async function newPage(viewport, options = {}) {
  return pageIn(await browser.newContext({ viewport, ...options }));
}

async function pageIn(context) {
  const page = await context.newPage();
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('request', (r) => { if (!r.url().startsWith(origin + '/')) foreign.push(r.url()); });
  page.open = async () => {
    await page.goto(`${origin}/index.html?test`);
    await page.waitForFunction(() => window.bopplerTest !== undefined);
  };
  page.savedScore = async () => {
    const text = await page.evaluate(() => window.bopplerTest.savedFile('hiscore.bpl'));
    return text === null ? null : Number(text.trim());
  };
  return { context, page };
}

// The canvas against a runner's screenshot, and the page's tone log against the runner's.
async function compare(page, name, result, pngPath, tones) {
  const ref = decodePng(readFileSync(pngPath));
  const got = await page.evaluate(() => {
    const c = document.getElementById('screen');
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  });
  let differ = 0, first = -1;
  for (let i = 0; i < ref.rgba.length; i++) {
    if (ref.rgba[i] !== got[i]) { differ++; if (first < 0) first = i; }
  }
  if (got.length !== ref.rgba.length) fail(`${name}: canvas has ${got.length / 4} pixels, not ${ref.width * ref.height}`);
  else if (differ) fail(`${name}: ${differ} canvas bytes differ from the runner's screenshot, first at pixel ${Math.floor(first / 4)}`);
  else pass(`${name}: the canvas equals the runner's screenshot`);

  if (result.tones === tones) pass(`${name}: the tone log equals the runner's (${tones.split('\n').length - 1} tones)`);
  else {
    const a = result.tones.split('\n'), b = tones.split('\n');
    const at = a.findIndex((line, i) => line !== b[i]);
    fail(`${name}: tone log differs at line ${at + 1}: page "${a[at]}", runner "${b[at]}"`);
  }
}

// The scenarios, one after another on one profile, each a fresh load of the page: what
// one saves the next one finds.
async function playScenarios() {
  const { context, page } = await newPage({ width: 1280, height: 720 });
  for (const s of scenarios) {
    await page.open();
    const errorsBefore = errors.length;
    const keys = readFileSync(join(refDir, `${s.name}.keys`), 'utf8');
    await page.evaluate((o) => window.bopplerTest.start(o), {
      clock: s.clock, maxSeconds: s.maxSeconds ?? null, keys, storageFailure: s.storageFailure ?? null });
    const result = await page.evaluate(() => window.bopplerTest.ended());

    if (s.expectError) {
      // The fatal report is a console error of its own; it must be the only one.
      const mine = errors.splice(errorsBefore).filter((e) => !e.includes(s.expectError));
      errors.push(...mine);
      if (result.status === 1 && result.errors.includes(s.expectError)) pass(`${s.name}: "${s.expectError}" reported`);
      else fail(`${s.name}: wanted "${s.expectError}", got status ${result.status}, errors "${result.errors}"`);
      continue;
    }
    if (result.status !== 0) fail(`${s.name}: ended with status ${result.status}: ${result.errors}`);

    await compare(page, s.name, result, join(refDir, `${s.name}.png`), readFileSync(join(refDir, `${s.name}.tones`), 'utf8'));
    if (s.hiscore !== undefined) {
      const saved = await page.savedScore();
      if (saved === s.hiscore) pass(`${s.name}: best score ${s.hiscore} in the page's storage`);
      else fail(`${s.name}: the page's hiscore.bpl holds ${saved}, not ${s.hiscore}`);
    }
  }
  await context.close();
}

// Real input, on a profile with nothing stored yet: the first click starts the sound, the
// real space bar, a held arrow (which repeats) and Q play a short game. The keys as they
// entered the buffer, replayed on the headless runner, must give the same screen and tones.
async function playByHand() {
  const { context, page } = await newPage({ width: 800, height: 600 });
  await page.open();
  await page.evaluate(() => window.bopplerTest.start({ clock: 43200 }));
  await page.mouse.click(400, 300);
  await page.waitForTimeout(1800);
  const audio = await page.evaluate(() => window.bopplerTest.audioState());
  if (audio === 'running') pass('the first click starts the sound');
  else fail(`after a click the sound is "${audio}"`);
  await page.keyboard.press('Space');
  await page.waitForTimeout(300);
  await page.keyboard.down('ArrowRight');
  await page.waitForTimeout(900);  // held past the typematic delay
  await page.keyboard.up('ArrowRight');
  await page.waitForTimeout(1500);
  await page.keyboard.press('ArrowUp');
  await page.waitForTimeout(1000);
  await page.keyboard.press('Shift+KeyQ');
  const result = await page.evaluate(() => window.bopplerTest.ended());
  const rightAt = result.keys.split('\n').filter((l) => l.endsWith(' right')).map((l) => parseFloat(l));
  const rights = rightAt.length;
  if (rights >= 5) pass(`a held arrow repeats (${rights} keys in 0.9 s)`);
  else fail(`a held arrow gave ${rights} keys in 0.9 s; the keys were:\n${result.keys}`);
  // The first repeat comes after the typematic delay (half a second), less the one tick by
  // which a key's entry rounds up.
  const firstRepeat = rights >= 2 ? rightAt[1] - rightAt[0] : NaN;
  if (firstRepeat >= 0.5 - 0.056) pass(`the first repeat comes ${firstRepeat.toFixed(3)} s after the press`);
  else fail(`the first repeat came ${firstRepeat} s after the press, before the typematic delay`);
  if (!/ Q$/m.test(result.keys) || result.status !== 0) fail(`Q did not end the game: status ${result.status}, keys:\n${result.keys}`);

  await compareWithReplay(page, 'played by hand', result);
  await context.close();
}

// The keys a session played by real input left, replayed on the headless runner on a
// fresh copy of the data: the same screen and tones.
async function compareWithReplay(page, name, result) {
  const base = join(refDir, name.replace(/\W+/g, '-'));
  writeFileSync(`${base}.keys`, result.keys);
  const data = `${base}.data`;
  execFileSync('cp', ['-r', dataDir, data]);
  execFileSync(boppler, ['--headless', '--data', data, '--keys', `${base}.keys`, '--clock', '43200',
    '--screenshot', `${base}.png`, '--tone-log', `${base}.tones`]);
  await compare(page, `${name}, replayed headless`, result, `${base}.png`, readFileSync(`${base}.tones`, 'utf8'));
}

// A phone: a tap is the space bar and a swipe steers (and the tap starts the sound).
async function playByTouch() {
  const { context, page } = await newPage({ width: 390, height: 844 }, { hasTouch: true, isMobile: true });
  const cdp = await context.newCDPSession(page);
  const swipe = async (x0, y0, x1, y1) => {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: x0, y: y0 }] });
    for (let i = 1; i <= 5; i++) {
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove',
        touchPoints: [{ x: x0 + (x1 - x0) * i / 5, y: y0 + (y1 - y0) * i / 5 }] });
    }
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  };
  await page.open();
  await page.evaluate(() => window.bopplerTest.start({ clock: 43200 }));
  await page.waitForTimeout(1800);
  await page.touchscreen.tap(195, 420);
  await page.waitForTimeout(1200);
  await swipe(150, 420, 260, 430);
  await page.waitForTimeout(1500);
  await swipe(200, 450, 195, 360);
  await page.waitForTimeout(800);
  const audio = await page.evaluate(() => window.bopplerTest.audioState());
  if (audio === 'running') pass('on a touch screen the first tap starts the sound');
  else fail(`after a tap the sound is "${audio}"`);
  await page.keyboard.press('Shift+KeyQ');
  const result = await page.evaluate(() => window.bopplerTest.ended());
  const names = result.keys.split('\n').map((l) => l.split(' ')[1]);
  for (const key of ['space', 'right', 'up']) {
    if (names.includes(key)) pass(`on a touch screen a ${key === 'space' ? 'tap' : 'swipe'} typed ${key}`);
    else fail(`on a touch screen no ${key} was typed; the keys were:\n${result.keys}`);
  }
  await compareWithReplay(page, 'played by touch', result);
  await context.close();
}

// Two pages of one site at once: a game that ends after another page saved a better
// score keeps that score rather than its own lower one.
async function twoPages() {
  const { context, page: late } = await newPage({ width: 640, height: 480 });
  await late.open();
  await late.evaluate(() => window.bopplerTest.start({ clock: 43200, keys: '1.3 space\n24 Q\n' }));
  const { page: early } = await pageIn(context);
  await early.open();
  const keys = readFileSync(join(refDir, 'gameover-quit.keys'), 'utf8');
  await early.evaluate((k) => window.bopplerTest.start({ clock: 43200, keys: k }), keys);
  await early.evaluate(() => window.bopplerTest.ended());
  const best = Number((await early.evaluate(() => window.bopplerTest.savedFile('hiscore.bpl'))).trim());
  await late.evaluate(() => window.bopplerTest.ended());
  await late.open();
  const kept = await late.savedScore();
  if (best > 0 && kept === best) pass(`a page quitting later keeps the other page's best score (${kept})`);
  else fail(`the other page saved ${best}, and after the later page quit ${kept} is stored`);
  await context.close();
}

// A page whose game ends while another page holds the save folder's lock (saving at the
// same instant) waits for it, and only then reads, merges and stores the best score.
async function savesWaitForTheLock() {
  const { context, page: other } = await newPage({ width: 640, height: 480 });
  await other.open();
  const { page } = await pageIn(context);
  await page.open();
  await other.evaluate(() => window.bopplerTest.holdLock('hiscore.bpl'));
  const keys = readFileSync(join(refDir, 'gameover-quit.keys'), 'utf8');
  await page.evaluate((k) => window.bopplerTest.start({ clock: 43200, keys: k }), keys);
  await page.waitForFunction(() => window.bopplerTest.waitingForLock(), null, { timeout: 120000 });
  await page.waitForTimeout(1000);
  const state = await page.evaluate(() => Promise.race([
    window.bopplerTest.ended().then(() => 'ended'),
    new Promise((resolve) => setTimeout(() => resolve('waiting'), 100))]));
  if (state === 'waiting') pass('a save waits while another page holds the lock');
  else fail('a save went on while another page held the lock');
  await other.evaluate(() => window.bopplerTest.releaseLock());
  await page.evaluate(() => window.bopplerTest.ended());
  const { page: next } = await pageIn(context);
  await next.open();
  const kept = await next.savedScore();
  if (kept !== null && kept > 0) pass(`once the lock was let go the save went on (${kept})`);
  else fail(`after the lock was let go ${kept} is stored`);
  await context.close();
}

// Closing the tab during play saves the best score as Q does: inside the pagehide handler
// the game quits to its end, and what it saved is found by the next page.
async function closeDuringPlay() {
  const { context, page } = await newPage({ width: 800, height: 600 });
  await page.open();
  const before = await page.savedScore();
  await page.evaluate(() => window.bopplerTest.start({}));
  await page.waitForTimeout(1800);
  await page.keyboard.press('Space');
  await page.waitForTimeout(300);
  await page.keyboard.down('ArrowRight');
  await page.waitForTimeout(1500);
  await page.keyboard.up('ArrowRight');
  await page.waitForTimeout(1500);
  await page.close();
  const { page: next } = await pageIn(context);
  await next.open();
  const after = await next.savedScore();
  if (after !== null && after > (before ?? 0)) pass(`closing the tab in play saved the best score (${before} -> ${after})`);
  else fail(`closing the tab in play did not save the best score (${before} -> ${after})`);
  await context.close();
}

try {
  await playScenarios();
  await playByHand();
  await playByTouch();
  await twoPages();
  await savesWaitForTheLock();
  await closeDuringPlay();
  if (errors.length) fail(`console errors: ${errors.join(' | ')}`);
  else pass('no console errors');
  if (foreign.length) fail(`requests beyond the page's own files: ${foreign.join(', ')}`);
  else pass("no request beyond the page's own files");
} catch (e) {
  fail(String((e && e.stack) || e));
} finally {
  await browser.close();
  server.kill();
}
process.exit(failures ? 1 : 0);
