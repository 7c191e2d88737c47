// SPDX-License-Identifier: GPL-2.0-or-later
// What the browser page costs, beside two yardsticks, in one run per engine: about:blank,
// a minimal page of our own (web-minimal.html: a 320 x 200 picture put on a canvas 18.2
// times a second, given the same arrow key a second as the game), the game in play with
// those keys, and the game paused.
// For each: the CPU of every process of the browser, of its page (renderer or content)
// processes, and of their main threads, from the kernel's accounting (/proc schedstat, to
// the nanosecond), as percent of one core. Run by bench/web-cpu:
//
//   node web-cpu.mjs ORIGIN SECONDS ENGINE...   (chromium, firefox)
import { readFileSync, readdirSync } from 'node:fs';
import { launch } from './drivers.mjs';

const [origin, secondsText, ...engines] = process.argv.slice(2);
const seconds = Number(secondsText || 30);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Every process below this one, by pid: its parent, command line and the CPU nanoseconds
// of each of its threads (the kernel's schedstat). A reading is the sum of each thread's
// time since the reading before; a thread that ends meanwhile takes its last moments along.
function processes() {
  const all = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const threads = new Map();
      for (const tid of readdirSync(`/proc/${name}/task`)) {
        try {
          threads.set(tid, Number(readFileSync(`/proc/${name}/task/${tid}/schedstat`, 'utf8').split(' ')[0]));
        } catch (e) {}
      }
      all.set(Number(name), { ppid, threads, cmd: readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0').join(' ') });
    } catch (e) {}
  }
  const mine = new Map();
  const walk = (pid) => {
    for (const [p, info] of all) if (info.ppid === pid && !mine.has(p)) { mine.set(p, info); walk(p); }
  };
  walk(process.pid);
  return mine;
}

// The page's own processes: Chromium's renderers, Firefox's tab content processes (both
// rewrite their command lines, so they are matched as one string).
const isPage = (info) => / --type=renderer/.test(info.cmd) || /-contentproc.* tab\b/.test(info.cmd);
const isBrowser = (info) => !/^\S*(python|node)/.test(info.cmd);

async function measure(what) {
  const before = processes(), t0 = performance.now();
  await what();
  const after = processes(), wall = (performance.now() - t0) / 1000;
  const sum = (pick, mainOnly) => {
    let total = 0;
    for (const [pid, info] of after) {
      if (!pick(info)) continue;
      for (const [tid, ns] of info.threads) {
        if (mainOnly && tid !== String(pid)) continue;
        total += ns - (before.get(pid)?.threads.get(tid) ?? 0);
      }
    }
    return total / 1e9 / wall * 100;  // percent of one core
  };
  return { all: sum(isBrowser, false), page: sum(isPage, false), main: sum(isPage, true) };
}

const row = (name, r) => `  ${name.padEnd(16)} ${r.all.toFixed(2).padStart(7)} % ${r.page.toFixed(2).padStart(7)} % ${r.main.toFixed(2).padStart(7)} %`;

for (const engine of engines) {
  // The game's picture size, which the minimal page takes, from a browser of its own: the
  // readings start in a fresh one.
  const sizer = await launch(engine, {});
  const shown = await sizer.open(`${origin}/index.html`, { width: 1280, height: 960 });
  await sleep(3000);
  const size = await shown.evaluate(() => {
    const c = document.getElementById('screen');
    return `width=${parseFloat(c.style.width)}&height=${parseFloat(c.style.height)}`;
  });
  await sizer.close();
  const driver = await launch(engine, {});
  const page = await driver.open('about:blank', { width: 1280, height: 960 });
  await sleep(3000);
  const results = {};
  results.blank = await measure(() => sleep(seconds * 1000));
  // The minimal page gets the same keys as the game, so that both pay for the input.
  const arrows = ['ArrowLeft', 'ArrowUp', 'ArrowRight', 'ArrowDown'];
  const playing = async () => {
    for (let i = 0; i < seconds; i++) {
      await page.press(arrows[i % 4]);
      await sleep(1000);
    }
  };
  await page.goto(`${origin}/minimal.html?${size}`);
  await sleep(2000);
  results.minimal = await measure(playing);
  await page.goto(`${origin}/index.html`);
  await sleep(3000);
  await page.click(640, 480);  // the sound starts
  await page.press(' ');
  await sleep(1000);
  results.play = await measure(playing);
  // Paused, the sound rests at once, the browser's own aftermath of play (its garbage
  // collector, its compiler) within half a minute.
  await page.press('p');
  await sleep(30000);
  results.paused = await measure(() => sleep(seconds * 1000));
  await driver.close();

  console.log(`web-cpu: ${engine}, ${seconds} s each, percent of one core:`);
  console.log(`  ${''.padEnd(16)} ${'browser'.padStart(9)} ${'page'.padStart(9)} ${'main'.padStart(9)}`);
  console.log(row('about:blank', results.blank));
  console.log(row('minimal page', results.minimal));
  console.log(row('game in play', results.play));
  console.log(row('game paused', results.paused));
  const verdict = (ok) => (ok ? 'yes' : 'NO');
  console.log(`  the game costs no more than the minimal page: ${verdict(results.play.all <= results.minimal.all)}` +
    ` (${(results.play.all / results.minimal.all).toFixed(2)}x)`);
  console.log(`  paused, no more than twice about:blank: ${verdict(results.paused.all <= 2 * results.blank.all)}` +
    ` (${(results.paused.all / results.blank.all).toFixed(2)}x)`);
}
