// SPDX-License-Identifier: GPL-2.0-or-later
// Plays the browser build in Chromium, Firefox and WebKit and checks it against the
// headless runner. Run by tests/web.sh, which builds the page, installs the drivers and
// makes the headless reference runs:
//
//   node browser_test.mjs WEB_DIR REFERENCE_DIR BOPPLER DATA_DIR ENGINES
//
// REFERENCE_DIR holds the runner's NAME.keys, NAME.png and NAME.tones for each scenario;
// BOPPLER (the headless runner) and DATA_DIR (a fresh copy of the data the page packs)
// replay sessions played with real input. ENGINES is a comma-separated list of chromium,
// firefox and webkit. Every engine gets the checks of checks.mjs, runs.mjs, packs.mjs and
// those of the stage editor (editor.mjs); Chromium, whose driver can touch, go offline and open many pages
// at once, also gets the rest below. Each check runs on a server of its own, so that each has
// an origin (and a storage) of its own.
import { execFileSync, spawn } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { get } from 'node:http';
import { launch } from './drivers.mjs';
import { compare, everyEngine, fail, hook, pass, report, sleep } from './checks.mjs';
import { runsInEveryEngine } from './runs.mjs';
import { editorChecks, editorChromium } from './editor.mjs';
import { packsInEveryEngine } from './packs.mjs';

const [webDir, refDir, boppler, dataDir, enginesText, sourceDir] = process.argv.slice(2);
const engines = (enginesText || 'chromium').split(',').filter(Boolean);
const servers = new Set();
process.on('exit', () => { for (const s of servers) s.kill(); });

// The page's own files, served as tools/web.sh serves them.
function serve(dir) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-u', join(sourceDir, 'tools/webserve.py'), dir, '0'], {
      stdio: ['ignore', 'pipe', 'inherit'] });
    servers.add(server);
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const m = text.match(/serving (http:\/\/[\d.:]+)\//);
      if (m) resolve({ origin: m[1], stop: () => { server.kill(); servers.delete(server); } });
    });
    server.on('exit', (code) => reject(new Error(`webserve.py ended (${code}): ${text}`)));
  });
}

const keysOf = (name) => readFileSync(join(refDir, `${name}.keys`), 'utf8');

// The keys a session played by real input left, replayed on the headless runner on a
// fresh copy of the data: the same screen and tones.
async function compareWithReplay(page, name, result) {
  const base = join(refDir, name.replace(/\W+/g, '-'));
  writeFileSync(`${base}.keys`, result.keys);
  const data = `${base}.data`;
  cpSync(dataDir, data, { recursive: true });
  execFileSync(boppler, ['--headless', '--data', data, '--keys', `${base}.keys`, '--clock', '43200',
    '--screenshot', `${base}.png`, '--tone-log', `${base}.tones`]);
  await compare(page, `${name}, replayed headless`, result, `${base}.png`, `${base}.tones`);
}

const keyNames = (result) => result.keys.split('\n').filter((l) => /^\d/.test(l)).map((l) => l.split(' ')[1]);

// ==== Chromium's own checks ====================================================================

// Whether any two of the boxes overlap (each {x, y, width, height}, or null when hidden).
const overlaps = (a, b) => a && b && a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
const boxes = (page) => page.evaluate(() => {
  const box = (el) => {
    if (!el || el.hidden || el.offsetParent === null && getComputedStyle(el).position !== 'fixed') return null;
    const r = el.getBoundingClientRect();
    return r.width && r.height ? { x: r.x, y: r.y, width: r.width, height: r.height } : null;
  };
  return {
    picture: box(document.getElementById('screen')),
    others: [...document.querySelectorAll('button, input, #controls p')]
      .map((el) => ({ what: el.id || el.textContent || el.className, box: box(el) })).filter((o) => o.box),
  };
});
const nothingCovers = async (page, what) => {
  const { picture, others } = await boxes(page);
  const over = others.filter((o) => overlaps(o.box, picture)).map((o) => o.what);
  if (picture && picture.width >= 200 && !over.length) pass(`${what}: nothing covers the picture (${Math.round(picture.width)} px wide)`);
  else fail(`${what}: over the picture (${picture && Math.round(picture.width)} px wide): ${over.join(', ')}`);
};

// The keyboard: Tab goes round the page's controls with a visible ring, Enter and Space
// press a button, arrows move the volume; in play Tab is never a game key. Then a short
// game by hand: the first click starts the sound, a held arrow repeats, the sound rests
// while paused and after the end, and the keys replay exactly on the headless runner.
async function keyboardAndSound(driver, origin) {
  const page = await driver.open(`${origin}/index.html?test`, { width: 800, height: 600 });
  const p = page.native;
  await hook.ready(page);
  const statics = await p.evaluate(() => {
    const viewport = document.querySelector('meta[name=viewport]').content;
    const focusable = 'button, input, a[href], [tabindex]';
    const hiddenFocusable = [...document.querySelectorAll('[aria-hidden=true]')].filter((el) => el.querySelector(focusable) || el.matches(focusable));
    const nameless = [...document.querySelectorAll('button, input')].filter((el) => !(el.getAttribute('aria-label') || el.textContent.trim()));
    return { zoom: !/user-scalable\s*=\s*no|maximum-scale\s*=\s*1(\.0*)?\b/.test(viewport), hiddenFocusable: hiddenFocusable.length,
      nameless: nameless.map((el) => el.outerHTML) };
  });
  if (statics.zoom) pass('the page may be zoomed');
  else fail('the viewport forbids zooming');
  if (!statics.hiddenFocusable && !statics.nameless.length) pass('every control has a name, and none is hidden from assistive technology');
  else fail(`${statics.hiddenFocusable} focusable controls hidden from assistive technology; nameless: ${statics.nameless.join(' ')}`);

  const focus = () => p.evaluate(() => {
    const el = document.activeElement;
    return { id: el.id, tag: el.tagName, ring: getComputedStyle(el).outlineStyle, pressed: el.getAttribute('aria-pressed'), value: el.value };
  });
  await p.focus('#screen');
  await p.keyboard.press('Tab');
  const first = await focus();
  await p.keyboard.press('Enter');
  const entered = await focus();
  await p.keyboard.press('Space');
  const spaced = await focus();
  await p.keyboard.press('Tab');
  const slider = await focus();
  await p.keyboard.press('ArrowLeft');
  const moved = await focus();
  await p.keyboard.press('Shift+Tab');
  await p.keyboard.press('Shift+Tab');
  const back = await focus();
  if (first.tag === 'BUTTON' && first.ring !== 'none') pass(`Tab moves from the game to the "${first.id}" button, with a ring`);
  else fail(`Tab from the game focused ${first.tag}#${first.id} (outline ${first.ring})`);
  if (entered.pressed !== first.pressed && spaced.pressed === first.pressed) pass('Enter and Space press the focused button');
  else fail(`the focused button's state went ${first.pressed} -> ${entered.pressed} (Enter) -> ${spaced.pressed} (Space)`);
  if (slider.id === 'volume' && Number(moved.value) < Number(slider.value)) pass(`the focused slider takes the arrows (${slider.value} -> ${moved.value})`);
  else fail(`the slider (${slider.id}) went ${slider.value} -> ${moved.value} on ArrowLeft`);
  if (back.id === 'screen') pass('Shift+Tab goes back to the game');
  else fail(`Shift+Tab went to ${back.tag}#${back.id}`);

  await hook.start(page, { clock: 43200 });
  await p.mouse.click(400, 300);
  await sleep(1800);
  const audio = await p.evaluate(() => window.bopplerTest.audioState());
  if (audio === 'running') pass('the first click starts the sound');
  else fail(`after a click the sound is "${audio}"`);
  await p.keyboard.press('Space');
  await sleep(300);
  await p.keyboard.down('ArrowRight');
  await sleep(900);  // held past the typematic delay
  await p.keyboard.up('ArrowRight');
  await sleep(600);
  await p.keyboard.press('Tab');  // the focus leaves the game, and nothing is typed
  await p.focus('#screen');
  await p.keyboard.press('p');
  await hook.until(page, '(t) => t.screen() === 3', 5000);  // behind the held arrow's repeats
  await sleep(2600);
  const paused = await p.evaluate(() => window.bopplerTest.audioState());
  await p.keyboard.press('p');
  await sleep(400);
  await p.keyboard.press('ArrowUp');
  await sleep(1000);
  await p.keyboard.press('Shift+KeyQ');
  const result = await hook.ended(page);
  await sleep(300);
  const ended = await p.evaluate(() => window.bopplerTest.audioState());
  if (paused === 'suspended' && ended === 'suspended') pass('the sound rests while paused and after the game');
  else fail(`the audio context is "${paused}" while paused and "${ended}" after the game`);
  const names = keyNames(result);
  const rightAt = result.keys.split('\n').filter((l) => l.endsWith(' right')).map((l) => parseFloat(l));
  const rights = rightAt.length;
  if (rights >= 5) pass(`a held arrow repeats (${rights} keys in 0.9 s)`);
  else fail(`a held arrow gave ${rights} keys in 0.9 s; the keys were:\n${result.keys}`);
  // The first repeat comes after the typematic delay (half a second), less the one tick by
  // which a key's entry rounds up.
  const firstRepeat = rights >= 2 ? rightAt[1] - rightAt[0] : NaN;
  if (firstRepeat >= 0.5 - 0.056) pass(`the first repeat comes ${firstRepeat.toFixed(3)} s after the press`);
  else fail(`the first repeat came ${firstRepeat} s after the press, before the typematic delay`);
  if (!names.includes('tab')) pass('Tab is not a game key');
  else fail('Tab was typed into the game');
  if (!names.includes('Q') || result.status !== 0) fail(`Q did not end the game: status ${result.status}, keys:\n${result.keys}`);
  await compareWithReplay(page, 'played by hand', result);
  const foreign = page.requests.filter((u) => !u.startsWith(`${origin}/`) && !/^(data|blob):/.test(u));
  if (!foreign.length) pass("no request beyond the page's own files");
  else fail(`requests beyond the page's own files: ${foreign.join(', ')}`);
  await page.close();
}

// A phone: nothing covers the picture upright or on its side; a tap is the space bar and
// starts the sound, a swipe anywhere (below the picture too) steers, and the screen's own
// buttons pause, resume and quit. The keys replay exactly on the headless runner.
async function touch(driver, origin) {
  const page = await driver.open(`${origin}/index.html?test`, { width: 390, height: 844 }, { hasTouch: true, isMobile: true });
  const p = page.native;
  const cdp = await page.context.newCDPSession(p);
  const swipe = async (x0, y0, x1, y1) => {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: x0, y: y0 }] });
    for (let i = 1; i <= 5; i++) {
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove',
        touchPoints: [{ x: x0 + (x1 - x0) * i / 5, y: y0 + (y1 - y0) * i / 5 }] });
    }
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  };
  const tapButton = async (label) => {
    const b = p.locator('#actions button', { hasText: label });
    if (!await b.count()) return false;
    await b.first().tap();
    return true;
  };
  await hook.ready(page);
  await hook.start(page, { clock: 43200 });
  await hook.until(page, '(t) => t.screen() === 2');
  await nothingCovers(p, 'upright phone');
  const picture = (await boxes(p)).picture;
  await p.touchscreen.tap(195, picture.y + picture.height / 2);
  await hook.until(page, '(t) => t.screen() === 1');
  await sleep(300);
  await swipe(150, 700, 260, 705);  // well below the picture
  await sleep(1500);
  await swipe(200, picture.y + picture.height * 0.7, 195, picture.y + picture.height * 0.3);
  await sleep(500);
  const audio = await p.evaluate(() => window.bopplerTest.audioState());
  if (audio === 'running') pass('on a touch screen the first tap starts the sound');
  else fail(`after a tap the sound is "${audio}"`);
  const inPlay = await p.evaluate(() => [...document.querySelectorAll('#actions button')].map((b) => b.textContent));
  if (['Pause', 'Faster', 'Slower', 'Quit'].every((l) => inPlay.includes(l))) pass(`in play a touch screen offers ${inPlay.join(', ')}`);
  else fail(`in play a touch screen offers ${JSON.stringify(inPlay)}`);
  const pausedBy = await tapButton('Pause') && await hook.until(page, '(t) => t.screen() === 3', 3000);
  const resumed = pausedBy && await tapButton('Resume') && await hook.until(page, '(t) => t.screen() === 1', 3000);
  if (pausedBy && resumed) pass('on a touch screen the Pause and Resume buttons pause and resume');
  else fail(`on a touch screen: paused ${pausedBy}, resumed ${resumed}`);
  await p.setViewportSize({ width: 844, height: 390 });
  await sleep(300);
  await nothingCovers(p, 'phone on its side');
  const quit = await tapButton('Quit');
  const result = quit ? await hook.ended(page) : (await p.keyboard.press('Shift+KeyQ'), await hook.ended(page));
  if (!quit) fail('on a touch screen there is no Quit button in play');
  const names = keyNames(result);
  for (const [key, how] of [['space', 'a tap'], ['right', 'a swipe below the picture'], ['up', 'a swipe'], ['p', 'Pause'], ['Q', 'Quit']]) {
    if (names.includes(key)) pass(`on a touch screen ${how} typed ${key}`);
    else fail(`on a touch screen ${how} did not type ${key}; the keys were:\n${result.keys}`);
  }
  await compareWithReplay(page, 'played by touch', result);
  await page.close();
}

// Game over on a phone, on storage that is full: the screen offers its three answers, Retry
// stage types C, the page says the best score cannot be kept, and the game plays on.
async function gameOverByTouch(driver, origin) {
  const page = await driver.open(`${origin}/index.html?test`, { width: 844, height: 390 }, { hasTouch: true, isMobile: true });
  const p = page.native;
  await hook.ready(page);
  const keys = keysOf('gameover-quit').split('\n').filter((l) => !/ q$/.test(l)).join('\n');
  await hook.start(page, { clock: 43200, keys, storageFailure: 'QuotaExceededError' });
  const over = await hook.until(page, '(t) => t.screen() === 5', 60000);
  const offered = await p.evaluate(() => [...document.querySelectorAll('#actions button')].map((b) => b.textContent));
  if (over && ['Restart', 'Retry stage', 'Quit'].every((l) => offered.includes(l))) pass(`the game-over screen offers ${offered.join(', ')}`);
  else fail(`the game-over screen (${over}) offers ${JSON.stringify(offered)}`);
  const retry = p.locator('#actions button', { hasText: 'Retry stage' });
  if (await retry.count()) await retry.first().tap();
  const again = await hook.until(page, '(t) => t.screen() === 1', 5000);
  await p.keyboard.press('Shift+KeyQ');
  const result = await hook.endedWithin(page, 15000) || { status: 'none', errors: 'it never ended', keys: '' };
  const notice = await p.evaluate(() => document.getElementById('notice') && !document.getElementById('notice').hidden
    ? document.getElementById('notice').textContent : '');
  if (again && keyNames(result).includes('C')) pass('Retry stage types C and plays the stage again');
  else fail(`after Retry stage: playing ${again}, keys:\n${result.keys}`);
  if (result.status === 0 && !result.errors && /full/.test(notice)) pass(`storage full, the game plays on ("${notice}")`);
  else fail(`storage full: status ${result.status}, errors "${result.errors.trim()}", notice "${notice}"`);
  await page.close();
}

// A browser with no IndexedDB at all: Q quits as ever, with the notice.
async function noStorage(driver, origin) {
  const context = await driver.native.newContext({ viewport: { width: 640, height: 480 } });
  await context.addInitScript(() => { delete window.indexedDB; delete Window.prototype.indexedDB; });
  const p = await context.newPage();
  await p.goto(`${origin}/index.html?test`);
  const page = { evaluate: (fn, arg) => p.evaluate(fn, arg), close: () => context.close() };
  await hook.ready(page);
  await hook.start(page, { clock: 43200, maxSeconds: 6, keys: '1.3 space\n3 Q\n' });
  const result = await hook.endedWithin(page, 20000);
  const notice = await page.evaluate(() => document.getElementById('notice') && !document.getElementById('notice').hidden
    ? document.getElementById('notice').textContent : '');
  if (result && result.status === 0 && !result.errors && notice) pass('no IndexedDB at all: Q quits as ever, and the page says so');
  else fail(`no IndexedDB: ${result ? `status ${result.status}, errors "${result.errors.trim()}"` : 'never ended'}, notice "${notice}"`);
  await page.close();
}

// Another window takes the keyboard: the game waits (the default), or with
// ?freeze-when-away=false plays on; the focus back, it goes on.
async function focusLost(driver, origin) {
  for (const [query, waits] of [['', true], ['&freeze-when-away=false', false]]) {
    const page = await driver.open(`${origin}/index.html?test${query}`, { width: 640, height: 480 });
    await hook.ready(page);
    await hook.start(page, { clock: 43200, keys: '1.3 space\n' });
    await hook.until(page, '(t) => t.screen() === 1', 5000);
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await sleep(300);
    const reading = () => page.evaluate(() => ['clock', 'away'].map((f) => window.bopplerTest[f] && window.bopplerTest[f]()));
    const [before] = await reading();
    await sleep(1000);
    const [after, away] = await reading();
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await sleep(500);
    const goesOn = (await reading())[0] > after;
    const held = away && after === before;
    if (held === waits && goesOn) pass(`without the focus${query ? `, ${query.slice(1)},` : ''} the game ${waits ? 'waits, and goes on with it' : 'plays on'}`);
    else fail(`without the focus (${query || 'by default'}): away ${away}, clock ${before} -> ${after}, on again ${goesOn}`);
    if (!query) {
      // A page that stalls (a busy browser, a debugger) for a second loses that second, as
      // a suspended machine does, rather than racing through it.
      const moved = await page.evaluate(async () => {
        const clock = () => window.bopplerTest.clock && window.bopplerTest.clock();
        const from = clock();
        for (const t = performance.now(); performance.now() - t < 1000;);
        await new Promise((r) => setTimeout(r, 300));
        return (clock() - from) / 1193182;
      });
      if (moved < 0.7) pass(`after a stall of a second the game went on ${moved.toFixed(2)} s, not racing through it`);
      else fail(`after a stall of a second the game's clock moved ${moved} s`);
    }
    await page.close();
  }
}

// A gamepad as the desktop maps it: A the space bar, the d-pad (held, it repeats) and the
// left stick steer, X is C, Start pauses and resumes, B quits.
async function gamepad(driver, origin) {
  const context = await driver.native.newContext({ viewport: { width: 640, height: 480 } });
  await context.addInitScript(() => {
    const pad = { id: 'test pad', index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0],
      buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
    navigator.getGamepads = () => [pad];
    window.testStick = async (x, y, ms) => {
      pad.axes = [x, y, 0, 0];
      await new Promise((r) => setTimeout(r, ms));
      pad.axes = [0, 0, 0, 0];
      await new Promise((r) => setTimeout(r, 150));
    };
    window.testPad = async (button, ms) => {
      pad.buttons[button] = { pressed: true, value: 1 };
      await new Promise((r) => setTimeout(r, ms));
      pad.buttons[button] = { pressed: false, value: 0 };
      await new Promise((r) => setTimeout(r, 150));
    };
  });
  const p = await context.newPage();
  await p.goto(`${origin}/index.html?test`);
  const page = { evaluate: (fn, arg) => p.evaluate(fn, arg) };
  await hook.ready(page);
  await p.evaluate(() => window.dispatchEvent(new Event('gamepadconnected')));
  await hook.start(page, { clock: 43200 });
  await hook.until(page, '(t) => t.screen() === 2');
  const press = (button, ms = 100) => p.evaluate(([b, m]) => window.testPad(b, m), [button, ms]);
  await press(0);  // A
  await sleep(300);
  await press(15, 900);  // d-pad right, held
  await p.evaluate(() => window.testStick(0.2, -0.9, 200));  // the stick up
  await press(2);  // X
  await press(9);  // Start
  const paused = await hook.until(page, '(t) => t.screen() === 3', 3000);
  await press(9);
  await press(1);  // B
  const result = await hook.endedWithin(page, 10000);
  const names = result ? keyNames(result) : [];
  const rights = names.filter((n) => n === 'right').length;
  if (result && names[0] === 'space' && rights >= 5 && names.includes('up') && names.includes('C') && paused &&
      names.filter((n) => n === 'p').length === 2 && names.includes('Q'))
    pass(`a gamepad plays: A space, the d-pad (${rights} rights held) and the stick steer, X is C, Start pauses and resumes, B quits`);
  else fail(`a gamepad typed ${JSON.stringify(names)} (paused ${paused}, ended ${!!result})`);
  await context.close();
}

// Every way loading can fail ends in a short message and a Retry button: a file missing on
// the server, the page opened as a file, a browser without WebAssembly. (`init` runs in the
// page before its own scripts.)
async function loadFailures(driver, copies) {
  for (const [what, url, init] of copies) {
    const context = await driver.native.newContext({ viewport: { width: 800, height: 600 } });
    if (init) await context.addInitScript(init);
    const p = await context.newPage();
    await p.goto(url);
    const page = { close: () => context.close() };
    const shown = await p.waitForFunction(() => {
      const retry = document.getElementById('retry');
      return retry && !retry.hidden && document.getElementById('loading-text').textContent;
    }, null, { timeout: 15000 }).then((h) => h.jsonValue(), () => null);
    if (shown && !/Aborted|undefined|\[object/.test(shown) && shown.length < 200) pass(`${what}: "${shown}" with Retry`);
    else fail(`${what}: ${shown ? `"${shown}"` : 'no message and no Retry in 15 s'}`);
    await page.close();
  }
}

// The built folder on a plain static server (Python's own), which knows nothing of the
// compressed copies or the hash: the page plays.
async function plainServer(driver) {
  const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0'], { cwd: webDir, stdio: ['ignore', 'pipe', 'ignore'] });
  servers.add(server);
  const origin = await new Promise((resolve) => {
    let text = '';
    server.stdout.on('data', (c) => { text += c; const m = text.match(/port (\d+)/); if (m) resolve(`http://127.0.0.1:${m[1]}`); });
  });
  const page = await driver.open(`${origin}/index.html?test`, { width: 640, height: 480 });
  await hook.ready(page);
  await hook.start(page, { clock: 43200, maxSeconds: 2, keys: '' });
  const result = await hook.endedWithin(page, 15000);
  if (result && result.status === 0) pass('the built folder plays from a plain static server');
  else fail(`on a plain static server the page ${result ? `ended with ${result.status}` : 'did not play'}`);
  await page.close();
  server.kill();
}

const headers = (url, extra = {}) => new Promise((resolve, reject) => {
  get(url, { headers: extra }, (res) => { res.resume(); resolve(res.headers); }).on('error', reject);
});

// Installable and offline: the manifest and its icons, the description and preview, the
// files named by the build's hash and served compressed; after one visit the page plays
// with its server gone.
async function offline(driver, origin, stop) {
  const page = await driver.open(`${origin}/index.html`, { width: 800, height: 600 });
  const p = page.native;
  const facts = await p.evaluate(async () => {
    for (let i = 0; i < 200 && !(window.Module && Module.boppler && Module.boppler.loaded); i++) await new Promise((r) => setTimeout(r, 50));
    const link = (rel) => { const l = document.querySelector(`link[rel="${rel}"]`); return l && l.href; };
    const manifestUrl = link('manifest');
    const manifest = manifestUrl ? await (await fetch(manifestUrl)).json() : {};
    const icons = await Promise.all((manifest.icons || []).map(async (i) => {
      const r = await fetch(new URL(i.src, manifestUrl));
      return r.ok && r.headers.get('content-type') === 'image/png' ? i.sizes : null;
    }));
    const meta = (sel) => { const m = document.querySelector(sel); return m && m.content; };
    const bar = document.querySelector('progress');
    return { manifest, icons, favicon: link('icon'), description: meta('meta[name=description]'), preview: meta('meta[property="og:image"]'),
      progress: bar ? bar.value / bar.max : null,
      scripts: [...document.scripts].map((s) => s.src), build: document.body.dataset.build };
  });
  const m = facts.manifest;
  if (m.name && /fullscreen|standalone/.test(m.display) && /landscape/.test(m.orientation) && m.theme_color && m.background_color &&
      facts.icons.includes('192x192') && facts.icons.includes('512x512')) pass(`a manifest: ${m.name}, ${m.display}, ${m.orientation}, icons ${facts.icons.join(' ')}`);
  else fail(`the manifest is ${JSON.stringify(m)}, its icons ${JSON.stringify(facts.icons)}`);
  if (facts.favicon && facts.description && facts.preview) pass('a favicon, a description and a preview picture');
  else fail(`favicon ${facts.favicon}, description ${facts.description}, preview ${facts.preview}`);
  if (facts.progress === 1) pass('a progress bar, full once the game came in');
  else fail(`the progress bar stands at ${facts.progress}`);
  const hashed = /^[0-9a-f]{12}$/.test(facts.build || '') && facts.scripts.length && facts.scripts.every((s) => s.endsWith(`?v=${facts.build}`));
  const wasm = await headers(`${origin}/boppler.wasm?v=${facts.build}`, { 'accept-encoding': 'gzip, deflate, br' });
  const gz = await headers(`${origin}/boppler.js?v=${facts.build}`, { 'accept-encoding': 'gzip' });
  const index = await headers(`${origin}/index.html`, { 'accept-encoding': 'gzip' });
  if (hashed && wasm['content-encoding'] === 'br' && wasm['content-type'] === 'application/wasm' && /immutable/.test(wasm['cache-control']) &&
      gz['content-encoding'] === 'gzip' && /no-cache/.test(index['cache-control']))
    pass(`the files carry the build's hash (${facts.build}) and come compressed, cached for good; the page is asked again`);
  else fail(`build ${facts.build}, scripts ${facts.scripts.join(' ')}; wasm ${JSON.stringify(wasm)}; js ${gz['content-encoding']}; page ${index['cache-control']}`);

  const kept = await p.waitForFunction(() => navigator.serviceWorker && navigator.serviceWorker.controller, null, { timeout: 15000 })
    .then(() => true, () => false);
  stop();
  await p.reload().catch(() => {});
  const played = kept && await p.waitForFunction(() => window.Module && Module.boppler && Module.boppler.screen === 2, null, { timeout: 15000 })
    .then(() => true, () => false);
  if (played) pass('after one visit the page plays with no network');
  else fail(`offline: ${kept ? 'the service worker was there, but the page did not play' : 'no service worker took the page'}`);
  await page.close();
}

// Two pages of one site at once: a game that ends after another page saved a better
// score keeps that score rather than its own lower one.
async function twoPages(driver, origin) {
  const late = await driver.open(`${origin}/index.html?test`, { width: 640, height: 480 });
  await hook.ready(late);
  await hook.start(late, { clock: 43200, keys: '1.3 space\n24 Q\n' });
  const early = late.context.newPage ? await late.context.newPage() : null;
  await early.goto(`${origin}/index.html?test`);
  const e = { evaluate: (fn, arg) => early.evaluate(fn, arg) };
  await hook.ready(e);
  await hook.start(e, { clock: 43200, keys: keysOf('gameover-quit') });
  await hook.ended(e);
  const best = await hook.savedScore(e);
  await hook.ended(late);
  await late.goto(`${origin}/index.html?test`);
  await hook.ready(late);
  const kept = await hook.savedScore(late);
  if (best > 0 && kept === best) pass(`a page quitting later keeps the other page's best score (${kept})`);
  else fail(`the other page saved ${best}, and after the later page quit ${kept} is stored`);
  await late.close();
}

// A page whose game ends while another page holds the save folder's lock (saving at the
// same instant) waits for it, and only then reads, merges and stores the best score.
async function savesWaitForTheLock(driver, origin) {
  const other = await driver.open(`${origin}/index.html?test`, { width: 640, height: 480 });
  await hook.ready(other);
  const mine = await other.context.newPage();
  await mine.goto(`${origin}/index.html?test`);
  const page = { evaluate: (fn, arg) => mine.evaluate(fn, arg) };
  await hook.ready(page);
  await other.evaluate(() => window.bopplerTest.holdLock('hiscore.bpl'));
  await hook.start(page, { clock: 43200, keys: keysOf('gameover-quit') });
  await hook.until(page, '(t) => t.waitingForLock()', 120000);
  await sleep(1000);
  if (await hook.endedWithin(page, 100) === null) pass('a save waits while another page holds the lock');
  else fail('a save went on while another page held the lock');
  await other.evaluate(() => window.bopplerTest.releaseLock());
  await hook.ended(page);
  await mine.goto(`${origin}/index.html?test`);
  await hook.ready(page);
  const kept = await hook.savedScore(page);
  if (kept !== null && kept > 0) pass(`once the lock was let go the save went on (${kept})`);
  else fail(`after the lock was let go ${kept} is stored`);
  await other.close();
}

// Closing the tab during play saves the best score as Q does: inside the pagehide handler
// the game quits to its end, and what it saved is found by the next page.
async function closeDuringPlay(driver, origin) {
  const page = await driver.open(`${origin}/index.html?test`, { width: 800, height: 600 });
  const p = page.native;
  await hook.ready(page);
  const before = await hook.savedScore(page);
  await hook.start(page, {});
  await sleep(1800);
  await p.keyboard.press('Space');
  await sleep(300);
  await p.keyboard.down('ArrowRight');
  await sleep(1500);
  await p.keyboard.up('ArrowRight');
  await sleep(1500);
  const next = await page.context.newPage();
  await p.close();
  await next.goto(`${origin}/index.html?test`);
  const n = { evaluate: (fn, arg) => next.evaluate(fn, arg) };
  await hook.ready(n);
  const after = await hook.savedScore(n);
  if (after !== null && after > (before ?? 0)) pass(`closing the tab in play saved the best score (${before} -> ${after})`);
  else fail(`closing the tab in play did not save the best score (${before} -> ${after})`);
  await page.close();
}

async function chromiumOnly(driver) {
  const fresh = async () => (await serve(webDir)).origin;
  await keyboardAndSound(driver, await fresh());
  await touch(driver, await fresh());
  await gameOverByTouch(driver, await fresh());
  await noStorage(driver, await fresh());
  await focusLost(driver, await fresh());
  await gamepad(driver, await fresh());

  const broken = mkdtempSync(join(refDir, 'broken-'));
  const copies = [];
  for (const missing of ['boppler.data', 'boppler.wasm']) {
    const dir = join(broken, missing.replace('.', '-'));
    cpSync(webDir, dir, { recursive: true });
    for (const suffix of ['', '.gz', '.br']) rmSync(join(dir, missing + suffix), { force: true });
    copies.push([`${missing} missing on the server`, `${(await serve(dir)).origin}/index.html`]);
  }
  copies.push(['the page opened as a file', `file://${webDir}/index.html`]);
  copies.push(['a browser without WebAssembly', `${await fresh()}/index.html`, () => { delete window.WebAssembly; }]);
  await loadFailures(driver, copies);
  await plainServer(driver);

  const own = await serve(webDir);
  await offline(driver, own.origin, own.stop);
  await twoPages(driver, await fresh());
  await savesWaitForTheLock(driver, await fresh());
  await closeDuringPlay(driver, await fresh());
  await editorChromium(driver, () => serve(webDir), sourceDir, boppler, dataDir);
}

const options = {
  chromium: { executable: process.env.BOPPLER_CHROMIUM },
  firefox: { executable: process.env.BOPPLER_FIREFOX },
  webkit: { executable: process.env.BOPPLER_WEBKIT_DRIVER, miniBrowser: process.env.BOPPLER_MINIBROWSER, display: process.env.DISPLAY },
};
const only = process.env.BOPPLER_WEB_ONLY;  // e.g. "everyEngine" to run the shared checks alone
for (const engine of engines) {
  const began = Date.now();
  let driver = null;
  try {
    driver = await launch(engine, options[engine]);
    if (!only || only === 'everyEngine') await everyEngine(driver, (await serve(webDir)).origin, refDir);
    if (!only || only === 'packs') await packsInEveryEngine(driver, (await serve(webDir)).origin, refDir);
    if (!only || only === 'runs') await runsInEveryEngine(driver, (await serve(webDir)).origin, { boppler, dataDir, refDir, sourceDir });
    if (!only || only === 'editor') await editorChecks(driver, (await serve(webDir)).origin, refDir, boppler, dataDir, sourceDir);
    if (engine === 'chromium' && (!only || only === 'chromium')) await chromiumOnly(driver);
  } catch (e) {
    fail(`${engine}: ${String((e && e.stack) || e)}`);
  } finally {
    if (driver) await driver.close().catch(() => {});
  }
  console.log(`== ${engine}: ${((Date.now() - began) / 1000).toFixed(0)} s`);
}
for (const s of servers) s.kill();
console.log(`${report.passed} passed, ${report.failures} failed`);
process.exit(report.failures ? 1 : 0);
