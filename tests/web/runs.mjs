// SPDX-License-Identifier: GPL-2.0-or-later
// Runs in the page, in every engine: a link made by the desktop program (--link) opens and
// is watched with the viewer's keys and buttons to the very picture the headless runner's
// --screenshot gives; a game played in the page is shared, its saved recording verifies on
// the desktop (--verify), and its link and its Watch button play it to the same picture;
// a link to a run on other data says so and plays nothing. Run by browser_test.mjs.
import { execFileSync } from 'node:child_process';
import { cpSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { decodePng, fail, hook, pass, sleep } from './checks.mjs';

// Waits in the page until `source` (a function's text, given the page's Module.boppler)
// is true; false after `ms`.
// Waits in the page in short spells, so that no script of the driver's runs for long:
// WebKit's driver has been seen to lose the result of a wait of a minute and more.
const untilSpell = (page, source, ms) => page.evaluate(async ([text, wait]) => {
  const test = eval(text);
  const end = performance.now() + wait;
  while (performance.now() < end) {
    try {
      if (test(window.Module.boppler)) return true;
    } catch (e) {}
    await new Promise((r) => setTimeout(r, 20));
  }
  return false;
}, [source, ms]);
const until = async (page, source, ms = 30000) => {
  const end = Date.now() + ms;
  for (;;) {
    const left = end - Date.now();
    try {
      if (await untilSpell(page, source, Math.max(0, Math.min(2000, left)))) return true;
    } catch (e) {
      if (Date.now() >= end) throw e;
    }
    if (Date.now() >= end) return false;
  }
};
const info = (page) => page.evaluate(() => ({ ...window.Module.boppler.watchInfo,
  notice: document.getElementById('notice').textContent,
  buttons: [...document.querySelectorAll('#actions button')].map((b) => b.textContent) }));
const button = (page, label) => page.evaluate((l) => {
  const b = [...document.querySelectorAll('#actions button')].find((el) => el.textContent === l);
  if (b) b.click();
  return !!b;
}, label);
// The viewer's game time, in tenths of a second, from its line ("REPLAY  2X  1:23.4").
const tenths = (line) => {
  const m = /(\d+):(\d\d)\.(\d)$/.exec(line || '');
  return m ? (Number(m[1]) * 60 + Number(m[2])) * 10 + Number(m[3]) : -1;
};

async function canvasEquals(page, what, pngPath) {
  const ref = decodePng(readFileSync(pngPath));
  const got = await page.evaluate(() => {
    const c = document.getElementById('screen');
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  });
  let differ = 0;
  for (let i = 0; i < ref.rgba.length; i++) if (ref.rgba[i] !== got[i]) differ++;
  if (got.length === ref.rgba.length && !differ) pass(`${what}: the last picture equals the runner's --screenshot`);
  else fail(`${what}: ${differ} canvas bytes of ${got.length} differ from the runner's --screenshot`);
}

// Watches the run the page is showing to its end, through every control of the viewer:
// speeds by keys and a button, a pause that holds the clock, jumps on and one back.
async function watchToEnd(page, what, jumps) {
  if (!await until(page, '(b) => b.watchInfo.state === "watching" && /REPLAY/.test(b.watchInfo.line)')) {
    fail(`${what}: the viewer never started: ${JSON.stringify(await info(page))}`);
    return false;
  }
  // A short run may be over before a slow driver looks: space starts it again.
  if (/END/.test((await info(page)).line)) {
    await page.press(' ');
    if (!await until(page, '(b) => /REPLAY  1X  0:0/.test(b.watchInfo.line)', 5000)) fail(`${what}: space at the end did not start again`);
  }
  await page.press(' ');
  const paused = await until(page, '(b) => /PAUSED/.test(b.watchInfo.line)', 5000);
  const held = (await info(page)).line;
  await sleep(400);
  const still = (await info(page)).line === held;
  // The speed and the jumps while paused, so that a slow driver's key presses do not race
  // the clock; each jump lands before the next is asked for ("." jumps from where the game is).
  for (let i = 0; i < 3; i++) await page.press('ArrowRight');
  await button(page, 'Faster');
  if (jumps) {
    const before = tenths(held);
    let on = before;
    for (let i = 0; i <= jumps; i++) {
      if (i < jumps) await page.press('.');
      else await button(page, 'On 10 s');
      await until(page, `(b) => (${tenths})(b.watchInfo.line) >= ${on + 95}`, 5000);
      on = tenths((await info(page)).line);
    }
    await page.press(',');
    await until(page, `(b) => (${tenths})(b.watchInfo.line) < ${on}`, 5000);
    const back = tenths((await info(page)).line);
    if (on - before >= (jumps + 1) * 99 && on - back >= 99 && /PAUSED/.test((await info(page)).line))
      pass(`${what}: "." and On 10 s jump on (${before / 10} s -> ${on / 10} s), "," back (${back / 10} s), paused all along`);
    else fail(`${what}: jumps went ${before / 10} s -> ${on / 10} s -> ${back / 10} s`);
  }
  await button(page, 'Pause');
  const fast = await until(page, '(b) => /REPLAY  16X|END/.test(b.watchInfo.line)', 5000);
  if (paused && still && fast) pass(`${what}: space pauses and holds the clock, right arrow and Faster go on at 16x`);
  else fail(`${what}: paused ${paused}, held ${still} (${held}), then ${(await info(page)).line}`);
  if (await until(page, '(b) => /END/.test(b.watchInfo.line)', 90000)) return true;
  fail(`${what}: the run did not come to its end: ${JSON.stringify(await info(page))}`);
  return false;
}

// Per engine. `tools`: the desktop program, a fresh copy of the data the page packs, the
// reference folder to write in and the source folder.
export async function runsInEveryEngine(driver, origin, { boppler, dataDir, refDir, sourceDir }) {
  const engine = driver.name;
  const dir = join(refDir, `runs-${engine}`);
  const data = `${dir}.data`;
  cpSync(dataDir, data, { recursive: true });
  const run = (args) => execFileSync(boppler, args, { encoding: 'utf8' });
  const screenshot = (recording, png) => run(['--replay', recording, '--data', data, '--screenshot', png]);
  execFileSync('mkdir', ['-p', dir]);

  // A link the desktop made, of the golden live session.
  const live = join(sourceDir, 'tests/golden/live-session.keys');
  screenshot(live, join(dir, 'live.png'));
  const desktopLink = run(['--link', live, '--page', `${origin}/index.html`]).trim();
  let page = await driver.open(desktopLink, { width: 1024, height: 768 });
  const judged = await until(page, '(b) => b.watchInfo.state === "watching"');
  const seen = await info(page);
  if (judged && seen.verified && /stage 4, score 21300/.test(seen.notice)) pass(`${engine}: a desktop link (${desktopLink.length} characters) opens and checks out: "${seen.notice}"`);
  else fail(`${engine}: a desktop link: ${JSON.stringify(seen)}`);
  if (await watchToEnd(page, `${engine}, a desktop link`, 12)) await canvasEquals(page, `${engine}, a desktop link watched`, join(dir, 'live.png'));
  await page.close();

  // A game played in the page, shared and saved.
  page = await driver.open(`${origin}/index.html?test`, { width: 1024, height: 768 });
  await hook.ready(page);
  await hook.start(page, { clock: 43200, keys: readFileSync(join(refDir, 'gameover-quit.keys'), 'utf8') });
  // (The result itself is not fetched: a long one is more than some drivers take back.)
  await until(page, '() => window.bopplerTest.result() !== null', 60000);
  const offered = (await info(page)).buttons;
  await button(page, 'Share');
  await until(page, '() => document.getElementById("share-link").value.length > 0', 10000);
  const shared = await page.evaluate(async () => ({
    link: document.getElementById('share-link').value,
    file: await (await fetch(document.getElementById('share-file').href)).text(),
    name: document.getElementById('share-file').download,
  }));
  if (['Watch', 'Share', 'Play again'].every((b) => offered.includes(b)) && shared.link.includes('#run=') && /\.keys$/.test(shared.name))
    pass(`${engine}: after the game, Share gives a link (${shared.link.length} characters) and the recording as ${shared.name}`);
  else fail(`${engine}: after the game the page offered ${JSON.stringify(offered)}, link "${shared.link.slice(0, 60)}", file "${shared.name}"`);
  const saved = join(dir, 'page.keys');
  writeFileSync(saved, shared.file);
  let verdict = '';
  try {
    verdict = run(['--verify', saved, '--data', data]).trim();
  } catch (e) {
    verdict = `status ${e.status}: ${String(e.stdout).trim()} ${String(e.stderr).trim()}`;
  }
  if (/^verified: stage 1, score 754/.test(verdict)) pass(`${engine}: the page's recording verifies on the desktop ("${verdict}")`);
  else fail(`${engine}: the page's recording on the desktop: ${verdict}`);
  screenshot(saved, join(dir, 'page.png'));
  // Its Watch button, in the same page.
  await button(page, 'Watch');
  if (await watchToEnd(page, `${engine}, Watch after a game`, 0)) await canvasEquals(page, `${engine}, Watch after a game`, join(dir, 'page.png'));
  await page.close();
  // Its link, in a page of its own.
  page = await driver.open(shared.link, { width: 1024, height: 768 });
  if (await watchToEnd(page, `${engine}, a page's link`, 0)) await canvasEquals(page, `${engine}, a page's link watched`, join(dir, 'page.png'));
  await page.close();

  // A link to a run on other data: said, and nothing played.
  const other = join(dir, 'other-data.keys');
  writeFileSync(other, readFileSync(live, 'utf8').replace(/^# data level1\.bpl [0-9a-f]{64}$/m, `# data level1.bpl ${'0'.repeat(64)}`));
  page = await driver.open(run(['--link', other, '--page', `${origin}/index.html`]).trim(), { width: 1024, height: 768 });
  await until(page, '(b) => b.watchInfo.state === "judged"', 20000);
  await sleep(500);
  const refused = await info(page);
  if (!refused.verified && /level1\.bpl differs/.test(refused.notice) && refused.line === '' && refused.buttons.includes('Watch anyway'))
    pass(`${engine}: a link to a run on other data says so and plays nothing ("${refused.notice}")`);
  else fail(`${engine}: a link to a run on other data: ${JSON.stringify(refused)}`);
  await page.close();
}
