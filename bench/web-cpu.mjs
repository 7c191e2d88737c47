// SPDX-License-Identifier: GPL-2.0-or-later
// Plays the browser page in headless chromium for a while with real key presses and
// reports the CPU it took: chromium's processes from /proc (seconds of CPU per second of
// play, all processes and the page's renderer alone) and the page's main-thread task time
// from the browser's own performance metrics. Run by bench/web-cpu.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { chromium } from 'playwright-core';

const [webDir, secondsText] = process.argv.slice(2);
const seconds = Number(secondsText || 60);
const hz = 100;  // USER_HZ, the unit of /proc/PID/stat's times on Linux

const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0'], { cwd: webDir });
process.on('exit', () => server.kill());  // also when the run fails part way
const origin = await new Promise((resolve) => {
  let text = '';
  server.stdout.on('data', (c) => { text += c; const m = text.match(/port (\d+)/); if (m) resolve(`http://127.0.0.1:${m[1]}`); });
});

const browser = await chromium.launch({ executablePath: process.env.BOPPLER_CHROMIUM || '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });

// CPU ticks of every chromium process below this one, by pid, with its command line.
function processes() {
  const all = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      all.set(Number(name), { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]),
        cmd: readFileSync(`/proc/${name}/cmdline`, 'utf8') });
    } catch (e) {}
  }
  const mine = new Map();
  const walk = (pid) => {
    mine.set(pid, all.get(pid));
    for (const [p, info] of all) if (info.ppid === pid) walk(p);
  };
  walk(process.pid);
  for (const [pid, info] of mine) if (!info || !info.cmd.includes('chromium')) mine.delete(pid);
  return mine;
}
const sum = (m, pick) => [...m.values()].filter((i) => i && pick(i)).reduce((t, i) => t + i.ticks, 0);
const isRenderer = (i) => i.cmd.includes('--type=renderer');

const page = await browser.newPage({ viewport: { width: 1280, height: 960 } });
const session = await page.context().newCDPSession(page);
await session.send('Performance.enable');
await page.goto(`${origin}/index.html`);
await page.waitForTimeout(2500);
await page.mouse.click(640, 480);  // starts the sound
await page.keyboard.press('Space');
await page.waitForTimeout(1000);

const taskTime = async () => (await session.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
const before = processes(), t0 = performance.now(), task0 = await taskTime();
const arrows = ['ArrowLeft', 'ArrowUp', 'ArrowRight', 'ArrowDown'];
for (let i = 0; i < seconds; i++) {
  await page.keyboard.press(arrows[i % 4]);
  await page.waitForTimeout(1000);
}
const after = processes(), wall = (performance.now() - t0) / 1000, task = (await taskTime()) - task0;

const delta = (pick) => (sum(after, pick) - sum(before, pick)) / hz / wall;
console.log(`web-cpu: ${wall.toFixed(1)} s of play in headless chromium (software drawing)`);
console.log(`  all chromium processes: ${(100 * delta(() => true)).toFixed(1)} % of one core`);
console.log(`  the page's renderer:    ${(100 * delta(isRenderer)).toFixed(1)} % of one core`);
console.log(`  the page's main thread: ${(100 * task / wall).toFixed(1)} % busy (TaskDuration)`);
await browser.close();
server.kill();
