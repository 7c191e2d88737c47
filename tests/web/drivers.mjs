// SPDX-License-Identifier: GPL-2.0-or-later
// One small face for three browser engines, so that the browser test's checks are written
// once: Chromium through playwright-core, Firefox through puppeteer-core over WebDriver
// BiDi, and WebKit (Safari's engine) through selenium-webdriver and WebKitWebDriver with
// its MiniBrowser on an X display of the caller's. Every one drives Debian's own browser.
//
//   const driver = await launch('chromium' | 'firefox' | 'webkit', options);
//   const page = await driver.open(url, {width, height});
//   await page.evaluate(fn, arg);  // fn runs in the page; its (awaited) value comes back
//   await page.press('ArrowRight'); page.down(key); page.up(key); page.click(x, y);
//   await page.drag(x0, y0, x1, y1);  // the mouse pressed at one point, moved, let go at the other
//   await page.goto(url); await page.close(); await driver.close();
//
// Keys are named as KeyboardEvent.key names them ('ArrowUp', ' ', 'Q', 'Tab', 'Enter');
// 'Shift+Tab' holds Shift. `driver.native` is the engine's own object, for checks that
// only one engine can make; Chromium's pages also keep `requests`, every address asked for.
import { spawn } from 'node:child_process';

const chord = (key) => (key.startsWith('Shift+') ? ['Shift', key.slice(6)] : [null, key]);

// --- Chromium ------------------------------------------------------------------------------
async function chromium({ executable }) {
  const { chromium: engine } = await import('playwright-core');
  const browser = await engine.launch({
    executablePath: executable || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--autoplay-policy=user-gesture-required'],
  });
  const names = { ' ': 'Space' };
  const wrap = (context, page, requests) => ({
    native: page,
    context,
    requests,
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    goto: (url) => page.goto(url),
    press: (key) => page.keyboard.press(key.split('+').map((k) => names[k] || k).join('+')),
    down: (key) => page.keyboard.down(names[key] || key),
    up: (key) => page.keyboard.up(names[key] || key),
    click: (x, y) => page.mouse.click(x, y),
    drag: async (x0, y0, x1, y1) => {
      await page.mouse.move(x0, y0);
      await page.mouse.down();
      await page.mouse.move(x1, y1, { steps: 5 });
      await page.mouse.up();
    },
    close: () => context.close(),
  });
  return {
    name: 'chromium',
    native: browser,
    async open(url, viewport, options = {}) {
      const context = await browser.newContext({ viewport, ...options });
      // Every address the pages ask for, service worker's included.
      const requests = [];
      context.on('request', (r) => requests.push(r.url()));
      const page = await context.newPage();
      await page.goto(url);
      return wrap(context, page, requests);
    },
    close: () => browser.close(),
  };
}

// --- Firefox -------------------------------------------------------------------------------
async function firefox({ executable }) {
  const { default: puppeteer } = await import('puppeteer-core');
  const browser = await puppeteer.launch({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: executable || '/usr/bin/firefox-esr',
    headless: true,
    // Sound waits for a gesture, as a player's browser has it.
    extraPrefsFirefox: { 'media.autoplay.default': 1, 'media.autoplay.blocking_policy': 2 },
  });
  const wrap = (context, page) => ({
    native: page,
    context,
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    goto: (url) => page.goto(url),
    async press(key) {
      const [held, k] = chord(key);
      if (held) await page.keyboard.down(held);
      await page.keyboard.press(k);
      if (held) await page.keyboard.up(held);
    },
    down: (key) => page.keyboard.down(key),
    up: (key) => page.keyboard.up(key),
    click: (x, y) => page.mouse.click(x, y),
    drag: async (x0, y0, x1, y1) => {
      await page.mouse.move(x0, y0);
      await page.mouse.down();
      await page.mouse.move(x1, y1, { steps: 5 });
      await page.mouse.up();
    },
    close: () => context.close(),
  });
  return {
    name: 'firefox',
    native: browser,
    async open(url, viewport) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport(viewport);
      await page.goto(url);
      return wrap(context, page);
    },
    close: () => browser.close(),
  };
}

// --- WebKit --------------------------------------------------------------------------------
// WebKitWebDriver starts MiniBrowser for each session, in automation mode, whose storage
// lasts as long as the session: every page opened is a session of its own (and a window
// of its own on the display).
async function webkit({ executable, miniBrowser, display }) {
  const { Builder, Key } = await import('selenium-webdriver');
  const port = 20000 + Math.floor(Math.random() * 20000);
  const server = spawn(executable || 'WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  for (let tries = 0; ; tries++) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/status`)).ok) break;
    } catch (e) {
      if (tries > 100) throw new Error(`WebKitWebDriver does not answer on port ${port}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const names = { ' ': Key.SPACE, ArrowUp: Key.ARROW_UP, ArrowDown: Key.ARROW_DOWN, ArrowLeft: Key.ARROW_LEFT,
    ArrowRight: Key.ARROW_RIGHT, Tab: Key.TAB, Enter: Key.ENTER, Shift: Key.SHIFT, Escape: Key.ESCAPE };
  const sessions = new Set();
  const open = async (url, viewport) => {
    const driver = await new Builder().usingServer(`http://127.0.0.1:${port}/`).withCapabilities({
      browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] },
    }).build();
    sessions.add(driver);
    await driver.manage().window().setRect({ width: viewport.width, height: viewport.height });
    await driver.get(url);
    const script = (fn) => `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn})(arguments[0])).then((v) => done({ v }), (e) => done({ e: String(e && e.stack || e) }));`;
    const keys = (key) => chord(key).map((k) => (k ? names[k] || k : null));
    return {
      native: driver,
      async evaluate(fn, arg) {
        await driver.manage().setTimeouts({ script: 600000 });
        const r = await driver.executeAsyncScript(script(fn.toString()), arg === undefined ? null : arg);
        if (r && r.e !== undefined) throw new Error(r.e);
        return r ? r.v : r;
      },
      goto: (u) => driver.get(u),
      async press(key) {
        const [held, k] = keys(key);
        let a = driver.actions({ async: true });
        if (held) a = a.keyDown(held);
        a = a.keyDown(k).keyUp(k);
        if (held) a = a.keyUp(held);
        await a.perform();
      },
      down: (key) => driver.actions({ async: true }).keyDown(keys(key)[1]).perform(),
      up: (key) => driver.actions({ async: true }).keyUp(keys(key)[1]).perform(),
      click: (x, y) => driver.actions({ async: true }).move({ x: Math.round(x), y: Math.round(y) }).click().perform(),
      drag: (x0, y0, x1, y1) => driver.actions({ async: true }).move({ x: Math.round(x0), y: Math.round(y0) }).press()
        .move({ x: Math.round(x1), y: Math.round(y1), duration: 200 }).release().perform(),
      async close() {
        sessions.delete(driver);
        await driver.quit();
      },
    };
  };
  return {
    name: 'webkit',
    native: null,
    open,
    async close() {
      for (const driver of sessions) await driver.quit().catch(() => {});
      server.kill();
    },
  };
}

export async function launch(engine, options = {}) {
  if (engine === 'chromium') return chromium(options);
  if (engine === 'firefox') return firefox(options);
  if (engine === 'webkit') return webkit(options);
  throw new Error(`no driver for ${engine}`);
}
