// SPDX-License-Identifier: GPL-2.0-or-later
// What the browser test asks of the stage editor (editor.html) in every engine, through
// drivers.mjs: a stage drawn with keys and the pointer is played at once in the game,
// which must show what the headless runner shows on that stage; the way back finds the
// editor as it was; an undo and a save give the file fixtures/drawn.bpl; a reload keeps
// the stage and its history; and the game's checker names the dot that cannot be reached
// in fixtures/unreachable.bpl, opened from a link; "Can it be cleared?" answers in the words
// of bopasset solve, yes for fixtures/drawn.bpl and no for tests/par/solve-guarded.bpl.
// Run by browser_test.mjs.
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { compare, fail, hook, pass, sleep } from './checks.mjs';

// A stage file's 640 codes as the editor packs them into a link (web/stage.js).
const DIGITS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
const packed = (file) => {
  const codes = file.split(/[,\s]+/).filter(Boolean).map(Number);
  let out = '';
  for (let i = 0; i < 640; i += 2) out += DIGITS[codes[i] * 5 + codes[i + 1]];
  return out;
};

// Asks the page until `fn` gives something true, through navigations; its value or null.
async function waitFor(page, fn, ms = 30000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    try {
      const v = await page.evaluate(fn);
      if (v) return v;
    } catch (e) {}  // the page is between documents
    await sleep(100);
  }
  return null;
}
const editorReady = (page) => waitFor(page, () => !!(window.bopplerEditor && window.bopplerEditor.ready()));
const centre = (page, selector) => page.evaluate((s) => {
  const r = document.querySelector(s).getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
}, selector);
const cell = (page, c, r) => page.evaluate(([c, r]) => window.bopplerEditor.cellBox(c, r), [c, r]);
const clickOn = async (page, selector) => {
  const p = await centre(page, selector);
  await page.click(p.x, p.y);
};
const clickCell = async (page, c, r) => {
  const p = await cell(page, c, r);
  await page.click(p.x, p.y);
};
const editor = (page, what) => page.evaluate((w) => window.bopplerEditor[w](), what);

export async function editorChecks(driver, origin, refDir, boppler, dataDir, sourceDir) {
  // A step that cannot go on is one failure, and the engine's other checks still run.
  try {
    await drawPlaySave(driver, origin, refDir, boppler, dataDir, sourceDir);
  } catch (e) {
    fail(`${driver.name}, the stage editor: ${String((e && e.stack) || e)}`);
  }
}

async function drawPlaySave(driver, origin, refDir, boppler, dataDir, sourceDir) {
  const engine = driver.name;
  const fixture = (name) => readFileSync(join(sourceDir, 'tests/web/fixtures', name), 'utf8');
  const page = await driver.open(`${origin}/editor.html?test`, { width: 1200, height: 800 });
  if (!await editorReady(page)) throw new Error(`${engine}: the stage editor never came up`);

  // Drawn from an empty stage: a wall by the pointer, then a line of dots and a hidden wall
  // by keys, a walled room dragged with the pointer, and hidden dots filling it.
  await clickOn(page, '#new');
  await clickCell(page, 5, 5);  // Paint and Wall are where a fresh editor starts
  for (const key of ['2', 'l', 'Enter', ...Array(6).fill('ArrowRight'), 'Enter', '3', 'p', 'ArrowDown', 'ArrowDown', 'Enter', 'r', '1'])
    await page.press(key);
  const [from, to] = [await cell(page, 14, 3), await cell(page, 20, 8)];
  await page.drag(from.x, from.y, to.x, to.y);
  await page.press('f');
  await page.press('4');
  await clickCell(page, 17, 5);
  const drawn = await editor(page, 'cells');
  const inRoom = (await editor(page, 'problems')).filter((p) => /hidden dot at column 1[5-9], row [4-7] cannot be reached/.test(p));
  if (inRoom.length === 20) pass(`${engine}: the editor's checker names the 20 hidden dots walled in as it is drawn`);
  else fail(`${engine}: while drawing the checker said ${JSON.stringify(await editor(page, 'problems'))}`);

  // Play: the game page plays the stage from its first frame; the headless runner, given
  // it as every stage file and the keys the page recorded, shows the same.
  const stageFile = await page.evaluate(() => BopplerStage.fileText(window.bopplerEditor.cells()));
  await clickOn(page, '#play');
  if (!await waitFor(page, () => !!window.bopplerTest && /#play=/.test(location.hash))) throw new Error(`${engine}: Play did not open the game`);
  // Up the left side and, at row 5, right along the line of dots.
  await hook.start(page, { clock: 43200, maxSeconds: 7, keys: '1 up\n4.05 right\n' });
  const result = await hook.ended(page);
  const base = join(refDir, `editor-play-${engine}`);
  const data = `${base}.data`;
  cpSync(dataDir, data, { recursive: true });
  for (let n = 0; n < 9; n++) writeFileSync(join(data, `level${n}.bpl`), stageFile);
  writeFileSync(`${base}.keys`, result.keys);
  execFileSync(boppler, ['--headless', '--data', data, '--keys', `${base}.keys`, '--clock', '43200', '--max-seconds', '7',
    '--screenshot', `${base}.png`, '--tone-log', `${base}.tones`]);
  if (result.status === 0 && /^0(\.0*)? space$/m.test(result.keys)) pass(`${engine}: Play starts the stage at once (the title passed at its first look)`);
  else fail(`${engine}: Play ended with ${result.status} "${result.errors}", keys:\n${result.keys}`);
  await compare(page, `${engine}, the drawn stage played`, result, `${base}.png`, `${base}.tones`);

  // Back to the editor: the stage as it was, the history with it.
  await page.evaluate(() => { setTimeout(() => document.getElementById('edit').click(), 0); return true; });
  if (!await waitFor(page, () => /editor\.html/.test(location.pathname) && window.bopplerEditor && window.bopplerEditor.ready()))
    throw new Error(`${engine}: the way back from the game does not reach the editor`);
  const back = await editor(page, 'cells');
  const depth = await editor(page, 'undoDepth');
  if (back === drawn && depth === 6) pass(`${engine}: back from the game, the editor is as it was (${depth} steps to undo)`);
  else fail(`${engine}: back from the game the stage ${back === drawn ? 'is' : 'is not'} the one drawn, with ${depth} steps to undo`);

  // An undo takes the fill away; the saved file is the fixture.
  await page.evaluate(() => document.getElementById('maze').focus());
  await page.press('u');
  await clickOn(page, '#save');
  const saved = await editor(page, 'saved');
  if (saved && saved.name === 'level1.bpl' && saved.data === fixture('drawn.bpl')) pass(`${engine}: undone and saved, level1.bpl equals fixtures/drawn.bpl`);
  else fail(`${engine}: the saved file ${saved && saved.name} differs from fixtures/drawn.bpl:\n${saved && saved.data}`);

  // A reload loses nothing: the stage, and a redo that brings the fill back.
  await page.goto(`${origin}/editor.html?test`);
  await editorReady(page);
  const reloaded = await editor(page, 'cells');
  await page.evaluate(() => document.getElementById('maze').focus());
  await page.press('y');
  const redone = await editor(page, 'cells');
  if (reloaded === packedCells(fixture('drawn.bpl')) && redone === drawn) pass(`${engine}: after a reload the stage and its history are there (redo brings the fill back)`);
  else fail(`${engine}: after a reload the stage ${reloaded === packedCells(fixture('drawn.bpl')) ? 'is' : 'is not'} kept, and redo ${redone === drawn ? 'works' : 'does not'}`);

  // A stage in a link, with a dot nobody can reach: the checker's words on the page.
  await page.goto(`${origin}/editor.html?test#stage=${packed(fixture('unreachable.bpl'))}&level=3`);
  await editorReady(page);
  const shown = await waitFor(page, () => {
    const items = [...document.querySelectorAll('#warnings li')].map((li) => li.textContent);
    return items.length ? items : null;
  }, 5000);
  if (shown && shown.includes("dot at column 22, row 6 cannot be reached from the player's start") && (await editor(page, 'slot')) === 3)
    pass(`${engine}: for a stage with a dot walled off, the page shows "${shown[0]}"`);
  else fail(`${engine}: for fixtures/unreachable.bpl the page shows ${JSON.stringify(shown)}`);

  // "Can it be cleared?": the par search's answer, in bopasset solve's own words, for a
  // stage with a way through and for one whose only dot lies beyond the chaser.
  const bopasset = join(dirname(boppler), 'bopasset');
  for (const [stage, file] of [['drawn.bpl', join(sourceDir, 'tests/web/fixtures/drawn.bpl')],
    ['solve-guarded.bpl', join(sourceDir, 'tests/par/solve-guarded.bpl')]]) {
    let said = '';
    try {
      said = execFileSync(bopasset, ['solve', dataDir, file, '--beam', '100'], { encoding: 'utf8' });
    } catch (e) {
      said = e.stdout;  // no way found: status 1
    }
    const words = said.split('\n').find((l) => l.startsWith('stage 1 ')).replace(/^[^:]*: /, '').split('; search')[0];
    const expected = words.startsWith('cleared') ? `Yes: ${words}` : `No: ${words}`;
    await page.goto(`${origin}/editor.html?test#stage=${packed(readFileSync(file, 'utf8'))}&level=1`);
    await editorReady(page);
    await page.evaluate(() => document.getElementById('clear').click());
    const answer = await waitFor(page, () => {
      const t = document.getElementById('solve-words').textContent;
      return t && t !== 'Searching…' ? t : null;
    }, 60000);
    const offered = await page.evaluate(() => !document.getElementById('solve-run').hidden);
    if (answer && answer.split('; search')[0] === expected && offered === expected.startsWith('Yes'))
      pass(`${engine}: "Can it be cleared?" on ${stage} says "${answer.split('; search')[0]}"${offered ? ' and offers the par run' : ''}`);
    else fail(`${engine}: "Can it be cleared?" on ${stage} says "${answer}" (run offered: ${offered}); bopasset solve says "${expected}"`);
  }
  await page.close();
}

// The cells of a stage file as the editor holds them (web/stage.js): codes column by column.
function packedCells(file) {
  return file.split(/[,\s]+/).filter(Boolean).join('');
}

// Chromium's own checks of the editor, whose driver can touch, catch downloads, hand a
// file to the page and go offline: a tap paints on a phone; Save and Pack download the
// files as the test hook saw them (the pack a zip of pack.ini and the nine stages); Open
// reads a stage file into the stage it names; after one visit the editor comes up with
// its server gone. `serve` starts a server of the page's own: {origin, stop}.
export async function editorChromium(driver, serve, sourceDir, boppler, dataDir) {
  try {
    await chromiumEditor(driver, serve, sourceDir, boppler, dataDir);
  } catch (e) {
    fail(`chromium, the stage editor: ${String((e && e.stack) || e)}`);
  }
}

async function chromiumEditor(driver, serve, sourceDir, boppler, dataDir) {
  const fixtureFile = (name) => join(sourceDir, 'tests/web/fixtures', name);
  const { origin, stop } = await serve();
  const phone = await driver.open(`${origin}/editor.html?test`, { width: 390, height: 844 }, { hasTouch: true, isMobile: true, acceptDownloads: true });
  const p = phone.native;
  await editorReady(phone);
  const layout = await p.evaluate(() => {
    const r = document.getElementById('maze').getBoundingClientRect();
    return { left: r.left, right: r.right, width: r.width, page: document.documentElement.clientWidth };
  });
  if (layout.left >= 0 && layout.right <= layout.page + 0.5 && layout.width > 300) pass(`on a phone the maze fits the page (${Math.round(layout.width)} px wide)`);
  else fail(`on a phone the maze lies at ${JSON.stringify(layout)}`);
  await p.tap('#new');
  const target = await cell(phone, 10, 10);
  await p.touchscreen.tap(target.x, target.y);
  const tapped = await p.evaluate(() => window.bopplerEditor.cells().charAt(9 * 20 + 9));
  if (tapped === '1') pass('on a touch screen a tap paints the cell');
  else fail(`after a tap the cell holds ${tapped}`);

  const downloaded = async (selector) => {
    const [download] = await Promise.all([p.waitForEvent('download'), p.tap(selector)]);
    return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
  };
  const save = await downloaded('#save');
  const kept = await editor(phone, 'saved');
  if (save.name === 'level1.bpl' && save.bytes.toString('latin1') === kept.data && /^1,1,1/.test(kept.data)) pass('Save downloads level1.bpl as the test hook saw it');
  else fail(`Save downloaded ${save.name} (${save.bytes.length} bytes)`);
  const pack = await downloaded('#pack');
  const folder = mkdtempSync(join(tmpdir(), 'boppler-pack-'));
  const zipPath = join(folder, pack.name);
  writeFileSync(zipPath, pack.bytes);
  const listed = JSON.parse(execFileSync('python3', ['-c',
    'import json, sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n' +
    'print(json.dumps({"names": z.namelist(), "ini": z.read("pack.ini").decode(), "level1": z.read("level1.bpl").decode()}))', zipPath]).toString());
  // The game itself takes the pack: it is checked on load and played for a moment.
  cpSync(dataDir, join(folder, 'data'), { recursive: true });
  let played = '';
  try {
    execFileSync(boppler, ['--headless', '--pack', zipPath, '--data', join(folder, 'data'), '--max-seconds', '1'], { stdio: 'pipe' });
  } catch (e) {
    played = String(e.stderr || e);
  }
  rmSync(folder, { recursive: true, force: true });
  if (!played) pass('the game plays the pack the editor made');
  else fail(`the game refused the editor's pack: ${played}`);
  const names = ['pack.ini', ...Array.from({ length: 9 }, (_, n) => `level${n}.bpl`)];
  if (JSON.stringify(listed.names) === JSON.stringify(names) && /^name = my-stages\r?$/m.test(listed.ini) &&
      /^stages = level0\.bpl .* level8\.bpl\r?$/m.test(listed.ini) && listed.level1 === kept.data)
    pass(`Pack downloads ${pack.name}: a zip of ${listed.names.join(', ')}`);
  else fail(`Pack downloaded ${pack.name} holding ${JSON.stringify(listed)}`);

  await p.setInputFiles('#open', fixtureFile('unreachable.bpl'));
  const opened = await waitFor(phone, () => window.bopplerEditor.problems().length && window.bopplerEditor.problems());
  if (opened && opened.some((w) => /dot at column 22, row 6 cannot be reached/.test(w))) pass('Open reads a stage file and the checker speaks of it');
  else fail(`after Open the checker said ${JSON.stringify(opened)}`);
  await phone.close();

  // Offline: once the service worker holds the build, the editor needs no server.
  const visit = await driver.open(`${origin}/editor.html`, { width: 1024, height: 768 });
  const v = visit.native;
  await editorReady(visit);
  const controlled = await v.waitForFunction(() => navigator.serviceWorker && navigator.serviceWorker.controller, null, { timeout: 15000 })
    .then(() => true, () => false);
  stop();
  await v.reload().catch(() => {});
  const up = controlled && await editorReady(visit);
  if (up) pass('after one visit the stage editor works with no network');
  else fail(`offline: ${controlled ? 'the editor did not come up' : 'no service worker took the editor'}`);
  await visit.close();
}

