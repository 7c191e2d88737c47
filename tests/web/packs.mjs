// SPDX-License-Identifier: GPL-2.0-or-later
// Stage packs in the page, in every engine: a pack's .zip opened through the page's picker
// plays as the runner plays it with --pack (canvas and tones), its recording names the
// pack, and its best score is its own; after a reload the pack is listed, plays again from
// its button with that best score on the title, and is removed when asked. A pack with a
// broken stage plays nothing and shows the desktop game's own words for its faults, and
// is not kept. A pack game's link plays on the kept pack, and says which pack it needs
// where the page has none. Run by browser_test.mjs; tests/web.sh makes the packs and the references.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { compare, fail, hook, pass, sleep } from './checks.mjs';

// A file handed to the page's "Open a pack" picker, as a player choosing it does.
const openPack = (page, name, bytes) => page.evaluate(([fileName, text]) => {
  const raw = atob(text), data = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) data[i] = raw.charCodeAt(i);
  const chosen = new DataTransfer();
  chosen.items.add(new File([data], fileName, { type: 'application/zip' }));
  const picker = document.getElementById('pack-file');
  picker.files = chosen.files;
  picker.dispatchEvent(new Event('change'));
  return true;
}, [name, bytes.toString('base64')]);

// Waits for the page to open itself again on the pack kept as `file`, then for its test hook.
async function reopenedOn(page, file) {
  for (let i = 0; i < 400; i++) {
    try {
      if ((await page.evaluate(() => new URLSearchParams(location.search).get('pack'))) === file && await hook.ready(page)) return true;
    } catch (e) {}  // the page is being left
    await sleep(50);
  }
  return false;
}

// The replay viewer's state once it has judged a link (a page opened without the test hook).
async function watchJudged(page) {
  for (let i = 0; i < 400; i++) {
    try {
      const seen = await page.evaluate(() => ({ ...window.Module.boppler.watchInfo, notice: document.getElementById('notice').textContent }));
      if (seen.state !== 'none') return seen;
    } catch (e) {}  // the page is being left
    await sleep(50);
  }
  return null;
}

const packButton = (name) => `#pack-list button[aria-label="Play the stage pack ${name}"]`;
const listed = (page, name) => page.evaluate((sel) => !!document.querySelector(sel), packButton(name));

export async function packsInEveryEngine(driver, origin, refDir) {
  const engine = driver.name;
  const page = await driver.open(`${origin}/index.html?test`, { width: 1024, height: 768 });
  if (!await hook.ready(page)) throw new Error(`${engine}: the page's test hook never came`);

  await openPack(page, 'twin-rooms.zip', readFileSync(join(refDir, 'twin-rooms.zip')));
  if (!await reopenedOn(page, 'twin-rooms.zip')) throw new Error(`${engine}: opening a pack did not open the page on it`);
  await hook.start(page, { clock: 43200, keys: readFileSync(join(refDir, 'pack-play.keys'), 'utf8') });
  const result = await hook.ended(page);
  await compare(page, `${engine}, a stage pack opened and played`, result, join(refDir, 'pack-play.png'), join(refDir, 'pack-play.tones'));
  if (/^# pack twin-rooms$/m.test(result.keys)) pass(`${engine}: the pack game's recording names its pack`);
  else fail(`${engine}: the pack game's recording does not name its pack`);
  const packScore = await page.evaluate(() => window.bopplerTest.savedFile('scores/twin-rooms/hiscore.bpl'));
  const mainScore = await hook.savedScore(page);
  if (Number(packScore) > 0 && mainScore === null) pass(`${engine}: the pack's best score (${Number(packScore)}) is its own; the game's is untouched`);
  else fail(`${engine}: after a pack game the pack's best score is ${packScore}, the game's ${mainScore}`);
  // Its link (Share's) names the pack, and opens on it while the page keeps it.
  const link = await page.evaluate(() => window.Module.boppler.linkOf(window.Module.boppler.packed));
  await page.goto(link);
  const onPack = await watchJudged(page);
  if (onPack && onPack.verified) pass(`${engine}: the pack game's link plays on the kept pack ("${onPack.notice}")`);
  else fail(`${engine}: the pack game's link: ${JSON.stringify(onPack)}`);

  // Kept: listed on the game's own page after a reload, and played again from its button.
  await page.goto(`${origin}/index.html?test`);
  await hook.ready(page);
  if (await hook.until(page, `() => document.querySelector('${packButton('twin-rooms')}')`, 10000)) pass(`${engine}: the pack is kept and listed after a reload`);
  else fail(`${engine}: after a reload the page does not list the pack`);
  // The address names a kept pack by its file name alone: a path, even to that very pack, is none.
  await page.goto(`${origin}/index.html?test&pack=..%2Fpacks%2Ftwin-rooms.zip`);
  await hook.ready(page);
  const byPath = await page.evaluate(() => window.Module.boppler.packFile);
  if (byPath === '') pass(`${engine}: a path in the address is taken for no pack`);
  else fail(`${engine}: the address's path chose the pack file "${byPath}"`);
  await page.goto(`${origin}/index.html?test`);
  await hook.ready(page);
  await hook.until(page, `() => document.querySelector('${packButton('twin-rooms')}')`, 10000);
  await page.evaluate((sel) => document.querySelector(sel).click(), packButton('twin-rooms'));
  if (!await reopenedOn(page, 'twin-rooms.zip')) throw new Error(`${engine}: the pack's button did not open the page on it`);
  await hook.start(page, { clock: 43200, maxSeconds: 3, keys: '' });
  await compare(page, `${engine}, the kept pack's title with its best score`, await hook.ended(page),
    join(refDir, 'pack-title.png'), join(refDir, 'pack-title.tones'));

  // Broken: the desktop's words for each fault, naming the pack and its file; nothing plays.
  await page.goto(`${origin}/index.html?test`);
  await hook.ready(page);
  await openPack(page, 'broken-rooms.zip', readFileSync(join(refDir, 'broken-rooms.zip')));
  if (!await reopenedOn(page, 'broken-rooms.zip')) throw new Error(`${engine}: opening the broken pack did not open the page on it`);
  await hook.start(page, { clock: 43200, maxSeconds: 3, keys: '' });
  await hook.until(page, `() => /cannot be played/.test(document.getElementById('notice').textContent)`, 10000);
  const notice = await page.evaluate(() => document.getElementById('notice').textContent);
  const faults = readFileSync(join(refDir, 'broken-pack.faults'), 'utf8').split('\n').filter(Boolean);
  const played = await hook.endedWithin(page, 500);
  if (/pack 'twin-rooms'/.test(notice) && faults.every((f) => notice.includes(f)) && played === null)
    pass(`${engine}: a broken pack plays nothing and says the desktop's words ("${faults[0]}")`);
  else fail(`${engine}: a broken pack: ${played ? 'played' : 'did not play'}, the page says "${notice}", the desktop "${faults.join(' | ')}"`);
  await page.goto(`${origin}/index.html?test`);
  await hook.ready(page);
  await hook.until(page, `() => document.querySelector('${packButton('twin-rooms')}')`, 10000);
  if (!await listed(page, 'broken-rooms')) pass(`${engine}: the broken pack is not kept`);
  else fail(`${engine}: the broken pack is kept`);

  // Removed when asked, and still gone after a reload.
  await page.evaluate(() => document.querySelector('#pack-list button[aria-label="Remove the stage pack twin-rooms"]').click());
  await hook.until(page, `() => !document.querySelector('${packButton('twin-rooms')}')`, 10000);
  await sleep(300);
  await page.goto(`${origin}/index.html?test`);
  await hook.ready(page);
  await sleep(500);
  if (!await listed(page, 'twin-rooms')) pass(`${engine}: a removed pack is gone after a reload`);
  else fail(`${engine}: the removed pack is listed after a reload`);
  await page.goto(link);
  const without = await watchJudged(page);
  if (without && without.state === 'refused' && /stage pack 'twin-rooms'/.test(without.notice)) pass(`${engine}: without the pack, its link says which it needs ("${without.notice}")`);
  else fail(`${engine}: a pack game's link without the pack: ${JSON.stringify(without)}`);
  await page.close();
}
