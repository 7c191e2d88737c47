// SPDX-License-Identifier: GPL-2.0-or-later
// What the browser test asks of the page in every engine, through drivers.mjs: played with
// scripted keys it must end with the runner's screen and tones (also after a spell hidden
// and one kept for Back, which must hold the game); its best score must survive a reload;
// and storage that is denied must leave the game playing. Run by browser_test.mjs.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

export const report = { passed: 0, failures: 0 };
export const fail = (what) => { console.log(`FAIL: ${what}`); report.failures++; };
export const pass = (what) => { console.log(`ok: ${what}`); report.passed++; };
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// --- A PNG as RGBA, for the runner's screenshots (8-bit RGB or RGBA, any filter). -------
export function decodePng(bytes) {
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

// --- The page's test hook ---------------------------------------------------------------
export const hook = {
  ready: (page) => page.evaluate(async () => {
    for (let i = 0; i < 600 && !window.bopplerTest; i++) await new Promise((r) => setTimeout(r, 50));
    return !!window.bopplerTest;
  }),
  start: (page, options) => page.evaluate((o) => window.bopplerTest.start(o), options),
  ended: (page) => page.evaluate(() => window.bopplerTest.ended()),
  // Resolves with how the game ended, or null if it is still playing after `ms`.
  endedWithin: (page, ms) => page.evaluate((wait) => Promise.race([window.bopplerTest.ended(),
    new Promise((resolve) => setTimeout(() => resolve(null), wait))]), ms),
  // Waits in the page until `fn` (a function's source, given the test hook) is true.
  until: (page, source, ms = 60000) => page.evaluate(async ([text, wait]) => {
    const test = eval(text);
    const end = performance.now() + wait;
    while (performance.now() < end) {
      try {
        if (test(window.bopplerTest)) return true;
      } catch (e) {}  // a hook the page lacks: never
      await new Promise((r) => setTimeout(r, 20));
    }
    return false;
  }, [source, ms]),
  savedScore: async (page) => {
    const text = await page.evaluate(() => window.bopplerTest.savedFile('hiscore.bpl'));
    return text === null ? null : Number(text.trim());
  },
  // The page's errors so far, kept in `into` (before the page is left, which loses them).
  keepErrors: async (page, into, what) => {
    const kept = await page.evaluate(() => (window.bopplerTest && window.bopplerTest.errors ? window.bopplerTest.errors() : []));
    for (const e of kept) into.push(`${what}: ${e}`);
  },
};

// The canvas against a runner's screenshot, and the page's tone log against the runner's.
export async function compare(page, name, result, pngPath, tonesPath) {
  const ref = decodePng(readFileSync(pngPath));
  const tones = readFileSync(tonesPath, 'utf8');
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

// What a browser does as it hides a page (another tab, a minimised window), for engines
// whose driver cannot hide one.
const setHidden = (page, hidden) => page.evaluate((h) => {
  for (const [name, value] of [['hidden', h], ['visibilityState', h ? 'hidden' : 'visible']])
    Object.defineProperty(document, name, { configurable: true, get: () => value });
  document.dispatchEvent(new Event('visibilitychange'));
}, hidden);

const HIDDEN_MS = 2000, KEPT_MS = 600;

// One page of the engine's own: the scripted game, with the page hidden for a while and
// then kept for Back for a while in the middle of play; a reload that must show the best
// score it saved; and a game on storage the browser denies.
export async function everyEngine(driver, origin, refDir) {
  const engine = driver.name;
  const page = await driver.open(`${origin}/index.html?test`, { width: 1024, height: 768 });
  if (!await hook.ready(page)) throw new Error(`${engine}: the page's test hook never came`);
  const keys = readFileSync(join(refDir, 'gameover-quit.keys'), 'utf8');
  const gameSeconds = Math.max(...keys.split('\n').filter((l) => /^\d/.test(l)).map((l) => Number(l.split(' ')[0])));
  const began = Date.now();
  await hook.start(page, { clock: 43200, keys });

  // Hidden in the middle of play: the clock stands still, no tone starts and a key typed
  // meanwhile is not heard (the replay would differ if it were).
  await sleep(4000);  // in play, a while after the space bar at 1.3 s
  await setHidden(page, true);
  await sleep(300);
  const readings = () => page.evaluate(() => ['clock', 'tonesStarted', 'away'].map((f) => window.bopplerTest[f] && window.bopplerTest[f]()));
  const held = await readings();
  await page.press('ArrowDown');
  await sleep(HIDDEN_MS - 300);
  const after = await readings();
  if (held[2] === true && held[0] > 0 && after[0] === held[0] && after[1] === held[1]) pass(`${engine}: hidden, the game waits (clock and tones stood still)`);
  else fail(`${engine}: hidden, the game went on: away ${held[2]}, clock ${held[0]} -> ${after[0]}, tones ${held[1]} -> ${after[1]}`);
  await setHidden(page, false);

  // Kept for Back (the back/forward cache): waiting again, not quitting.
  await sleep(500);
  await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: true })));
  const kept = await hook.endedWithin(page, KEPT_MS);
  const keptAway = await page.evaluate(() => window.bopplerTest.away && window.bopplerTest.away());
  await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pageshow', { persisted: true })));
  if (kept === null && keptAway === true) pass(`${engine}: a page kept for Back waits instead of quitting`);
  else fail(`${engine}: a page kept for Back ${kept ? 'quit' : 'went on playing'}`);

  const result = await hook.ended(page);
  const wall = (Date.now() - began) / 1000;
  if (result.status !== 0) fail(`${engine}: ended with status ${result.status}: ${result.errors}`);
  await compare(page, `${engine}, played with a spell hidden and kept`, result,
    join(refDir, 'gameover-quit.png'), join(refDir, 'gameover-quit.tones'));
  const least = gameSeconds + (HIDDEN_MS + KEPT_MS) / 1000 - 0.5;
  if (wall >= least) pass(`${engine}: the time away was not played (${wall.toFixed(1)} s for ${gameSeconds.toFixed(1)} s of game)`);
  else fail(`${engine}: ${wall.toFixed(1)} s of real time played ${gameSeconds.toFixed(1)} s of game with ${(HIDDEN_MS + KEPT_MS) / 1000} s away`);
  const screens = await page.evaluate(() => window.bopplerTest.screensSeen ? window.bopplerTest.screensSeen() : []);
  if ([2, 1, 5].every((s) => screens.includes(s))) pass(`${engine}: the page was told the title, play and game-over screens`);
  else fail(`${engine}: the page was told the screens ${JSON.stringify(screens)}`);
  const best = await hook.savedScore(page);
  const errors = [];
  await hook.keepErrors(page, errors, 'play');

  // A reload shows the best score the game saved.
  await page.goto(`${origin}/index.html?test`);
  await hook.ready(page);
  await hook.start(page, { clock: 43200, maxSeconds: 3, keys: '' });
  const title = await hook.ended(page);
  await compare(page, `${engine}, after a reload`, title, join(refDir, 'reload-title.png'), join(refDir, 'reload-title.tones'));
  if (best !== null && best > 0 && (await hook.savedScore(page)) === best) pass(`${engine}: the best score ${best} survived a reload`);
  else fail(`${engine}: the best score saved was ${best}, after a reload ${await hook.savedScore(page)}`);
  await hook.keepErrors(page, errors, 'reload');

  // Storage the browser denies: the game plays and quits as ever, and the page says so.
  await page.goto(`${origin}/index.html?test&storage=throw`);
  await hook.ready(page);
  // (A store that fails on its own, too, which is all that an older page can be told.)
  await hook.start(page, { clock: 43200, maxSeconds: 6, keys: '1.3 space\n3 Q\n', storageFailure: 'SecurityError' });
  const denied = await hook.ended(page);
  const notice = await page.evaluate(() => {
    const n = document.getElementById('notice');
    return n && !n.hidden ? n.textContent : '';
  });
  if (denied.status === 0 && !denied.errors && /best score/.test(notice)) pass(`${engine}: storage denied, the game plays on ("${notice}")`);
  else fail(`${engine}: storage denied: status ${denied.status}, errors "${denied.errors.trim()}", notice "${notice}"`);

  await hook.keepErrors(page, errors, 'storage denied');
  if (errors.length) fail(`${engine}: errors in the page: ${errors.join(' | ')}`);
  else pass(`${engine}: no errors in the page`);
  await page.close();
}
