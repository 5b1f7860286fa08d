// Plays the web build in headless Chromium as a player on a phone would, through the DevTools
// protocol (playwright-core, with Debian's chromium): a 390x844 screen at a pixel ratio of 3 with
// touch. Opens the page that candyworks-cloud serves, waits for the menu, taps Play (the tap turns
// the sound on), skips the tutorial, steers a candy game with a finger and lets go until it ends,
// sells a load, checks through the API that the player's record landed, checks that the page
// installs as an app and is kept for offline play, reloads and finds the same coins. Then with the
// network cut: reloads and finds the menu, sells a load, reloads again and finds the sale; with
// the network back the sale lands. Saves a screenshot of every step and fails on a blank canvas,
// an uncaught exception, a console error or a content policy violation.
//
//   node play.mjs --url http://127.0.0.1:PORT/ [--out DIR] [--chromium PATH] [--bench]
//   node play.mjs --url https://127.0.0.1:PORT/ --secure-only --spki HASH --ca CA.crt
//
// --secure-only plays only the first visit, over HTTPS: the certificate is the authority's and
// names the address, the page is a secure context, its worker runs and it installs. --spki has
// Chromium accept the certificate whose public key has that SHA-256 (base64), as a phone that
// trusts the local authority would accept it.
//
// With --bench it also prints the web figures the README quotes: the compressed bytes the page
// downloads, navigation to the first drawn menu frame, and the candy game's frame time with 150
// objects. Ends with "N passed, N failed".

import { request as httpsRequest } from 'node:https';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

import { chromiumFlags, findChromium } from './chromium.mjs';
import { decodePng, distinctColours } from './png.mjs';

function parseArgs(argv) {
  const args = { out: 'web-screenshots', bench: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--url') args.url = argv[++i];
    else if (a === '--out') args.out = argv[++i];
    else if (a === '--chromium') args.chromium = argv[++i];
    else if (a === '--bench') args.bench = true;
    else if (a === '--secure-only') args.secureOnly = true;
    else if (a === '--spki') args.spki = argv[++i];
    else if (a === '--ca') args.ca = argv[++i];
    else throw new Error(`unknown argument ${a}`);
  }
  if (!args.url) throw new Error('--url is required');
  return args;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

class BrowserGame {
  constructor(page, cdp, out) {
    this.page = page;
    this.cdp = cdp;
    this.out = out;
    this.shots = 0;
    this.problems = [];  // console errors and uncaught exceptions, as they come
    this.offline = false;  // the network is cut: the service's requests fail, as they must
    page.on('console', (message) => {
      if (message.type() !== 'error') return;
      const url = message.location()?.url ?? '';
      if (this.offline && /ERR_INTERNET_DISCONNECTED/.test(message.text()) && url.includes('/v1/')) return;
      this.problems.push(`console error: ${message.text()}`);
    });
    page.on('pageerror', (error) => this.problems.push(`uncaught exception: ${error.message}`));
    page.on('crash', () => this.problems.push('the page crashed'));
  }

  // The offline notice as the player sees it: null when hidden.
  async notice() {
    return this.page.evaluate(() => {
      const notice = document.getElementById('offline');
      return notice && !notice.hidden ? notice.textContent : null;
    });
  }

  // The page as a phone screen shows it, in CSS pixels (390x844).
  async screen(file) {
    await this.page.screenshot({ path: file, scale: 'css' });
  }

  async probe() {
    return this.page.evaluate(() => {
      const M = window.Module;
      if (!M || typeof M._candyworks_probe !== 'function' || !M.calledRun) return null;
      const ptr = M._candyworks_probe();
      const text = M.UTF8ToString(ptr);
      M._free(ptr);
      return JSON.parse(text);
    });
  }

  async waitFor(what, test, timeoutMs = 20000) {
    const deadline = Date.now() + timeoutMs;
    let last = null;
    while (Date.now() < deadline) {
      this.failOnProblems();
      last = await this.probe();
      if (last && test(last)) return last;
      await sleep(50);
    }
    throw new Error(`timed out waiting for ${what}; last state: scene ${last?.scene}, ` +
                    `buttons ${last?.buttons?.filter((b) => b.pressable).map((b) => b.object).join(' ')}`);
  }

  failOnProblems() {
    if (this.problems.length > 0) throw new Error(this.problems.join('; '));
  }

  // Canvas pixels (from the top left) to page coordinates.
  async toPage(x, y) {
    const box = await this.page.evaluate(() => {
      const c = document.getElementById('canvas');
      const r = c.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height, cw: c.width, ch: c.height };
    });
    return { x: box.left + (x * box.width) / box.cw, y: box.top + (y * box.height) / box.ch };
  }

  pressable(state, test) {
    return state.buttons.find((b) => b.pressable && test(b));
  }

  // Taps the middle of a pressable button with a finger, as a player would.
  async tap(what, test, timeoutMs = 20000) {
    const state = await this.waitFor(`${what} to be pressable`, (s) => this.pressable(s, test), timeoutMs);
    const button = this.pressable(state, test);
    const at = await this.toPage(button.x + button.w / 2, button.y + button.h / 2);
    await this.page.touchscreen.tap(at.x, at.y);
    return button;
  }

  async touch(type, x, y) {
    const touchPoints = type === 'touchEnd' ? [] : [{ x, y, id: 1, radiusX: 4, radiusY: 4, force: 1 }];
    await this.cdp.send('Input.dispatchTouchEvent', { type, touchPoints });
  }

  // Holds a finger on the ball and follows the lowest catch with it, as a player steers, for at
  // most `ms`, until the candy game ends or until `enough(state)` holds. Answers the last state
  // seen.
  async steer(ms, everyStep = async () => {}, enough = () => false) {
    let state = await this.probe();
    const start = await this.toPage(state.aim ? state.aim.ballX : 585, state.aim ? state.aim.ballY : 2000);
    await this.touch('touchStart', start.x, start.y);
    const deadline = Date.now() + ms;
    while (Date.now() < deadline) {
      this.failOnProblems();
      state = await this.probe();
      if (state.fields.isPlaying !== true || enough(state)) break;
      if (state.aim) {
        const to = await this.toPage(state.aim.x, state.aim.y);
        await this.touch('touchMove', to.x, to.y);
      }
      await everyStep(state);
      await sleep(30);
    }
    await this.touch('touchEnd', 0, 0);
    return state;
  }

  // Saves the page as it looks now, and fails if the game's canvas shows nothing.
  async shot(name) {
    this.shots += 1;
    const file = join(this.out, `${String(this.shots).padStart(2, '0')}-${name}.png`);
    const png = await this.page.screenshot({ path: file });
    const colours = distinctColours(decodePng(png));
    if (colours < 3) throw new Error(`the canvas looks blank at "${name}" (${colours} colours; see ${file})`);
    return file;
  }
}

async function readRecord(baseUrl, page) {
  // The page keeps its signed-in user in its own storage (see src/web/web_main.cpp); the test
  // reads it there to ask the service for the record as the game would.
  const user = await page.evaluate(() => {
    const text = window.localStorage.getItem('candyworks.file.cloud-user.json');
    return text ? JSON.parse(text) : null;
  });
  if (!user || !user.uid || !user.token) throw new Error('the page keeps no signed-in user');
  const response = await fetch(new URL(`/v1/data/users/${user.uid}`, baseUrl), {
    headers: { Authorization: `Bearer ${user.token}` },
  });
  if (response.status !== 200) throw new Error(`reading the record answered HTTP ${response.status}`);
  return { uid: user.uid, record: JSON.parse(await response.text()) };
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  mkdirSync(args.out, { recursive: true });
  const flags = chromiumFlags();
  if (args.spki) flags.push(`--ignore-certificate-errors-spki-list=${args.spki}`);
  // A profile of its own on disk, as a phone's browser has (a throw-away context counts as
  // incognito, where nothing installs).
  const profile = mkdtempSync(join(tmpdir(), 'candyworks-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(args.chromium), args: flags,
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
  });
  // Every breach of the page's content policy is a console error, which fails the step.
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      console.error(`content policy violation: ${event.violatedDirective} blocked ${event.blockedURI || 'inline'}`);
    });
  });
  // Browsers keep a page's sound off until the player first touches it. Headless Chromium does not
  // (it starts every audio context running), so the page plays the browser's part: an audio
  // context made before the first touch starts suspended and resumes only once there has been one.
  await context.addInitScript(() => {
    const Browsers = window.AudioContext;
    if (!Browsers) return;
    let touched = false;  // (Chromium's own user-activation flag is already set in a driven tab)
    for (const type of ['pointerdown', 'touchstart', 'touchend', 'mousedown', 'keydown']) {
      window.addEventListener(type, (event) => { if (event.isTrusted) touched = true; }, { capture: true });
    }
    class UntilTouched extends Browsers {
      constructor(...options) {
        super(...options);
        if (!touched) super.suspend();
      }

      resume() {
        return touched ? super.resume() : Promise.resolve();
      }
    }
    window.AudioContext = UntilTouched;
    window.webkitAudioContext = UntilTouched;
  });
  const page = context.pages()[0] ?? await context.newPage();
  const cdp = await context.newCDPSession(page);
  const game = new BrowserGame(page, cdp, args.out);
  const figures = {};
  let bytes = 0;
  const fetched = new Map();  // request id -> URL, for the uncompressed reference
  const firstVisit = [];
  let saves = 0;  // PUTs of the player's record
  await cdp.send('Network.enable');
  cdp.on('Network.requestWillBeSent', (event) => {
    fetched.set(event.requestId, event.request.url);
    if (event.request.method === 'PUT' && event.request.url.includes('/v1/data/users/')) saves += 1;
  });
  cdp.on('Network.loadingFinished', (event) => {
    bytes += event.encodedDataLength;
    if (!figures.firstVisitBytes) firstVisit.push(fetched.get(event.requestId));
  });

  const results = [];
  let coinsSold = null;
  // A candy game by touch: catches a few, lets go and waits for the catches to be paid out.
  const candyGame = async (shotName) => {
    await game.tap('the candy game\'s play button', (b) => b.op === 'play');
    // The candy before the game: on a loaded machine the game may already be over, and its
    // catches paid out, by the time the steering below stops.
    const candyBefore = Number((await game.waitFor('the candy game to start', (s) => s.fields.isPlaying === true))
      .fields.candy);
    const started = Date.now();
    let shot = false;
    // Catches a few with the finger (within ten seconds at most), then lets go: the next
    // pumpkin to reach the floor ends the game, as it does for a player who stops steering (a
    // steered game lasts a minute).
    const catches = (s) => Number(s.fields['GameHandler.crushedCandies'] ?? 0);
    const steered = await game.steer(10000, async () => {
      if (!shot && Date.now() - started > 1500) {
        shot = true;
        await game.shot(shotName);
      }
    }, (s) => shot && catches(s) >= 3);
    if (catches(steered) === 0) throw new Error('ten seconds of steering caught nothing');
    if (steered.fields.isPlaying === true) {
      await game.waitFor('the candy game to end once the finger has let go', (s) => s.fields.isPlaying !== true,
                         60000);
    }
    await game.waitFor('the catches to be paid out as candy', (s) => Number(s.fields.candy) > candyBefore, 30000);
    await sleep(500);
    await game.shot(`${shotName}-over`);
  };
  // Sells a load with the first level's vehicle (waiting out its trip); answers the coins after.
  const sellLoad = async (shotName) => {
    const before = await game.waitFor('candy to sell', (s) => !s.alert && Number(s.fields.candy) > 0, 20000)
      .catch(async () => game.probe());
    if (before.alert) {
      await game.tap('the alert\'s button', (b) => b.object.includes('Alert') || b.object.includes('Ok'), 5000);
    }
    const coinBefore = Number((await game.probe()).fields.coin);
    await game.tap('the first level\'s sell button', (b) => b.op === 'transport' &&
      JSON.stringify(b.args) === '[0]');
    const after = await game.waitFor('the coins of the sale',
                                     (s) => Number(s.fields.coin) > coinBefore, 30000);
    const coinsSold = Number(after.fields.coin);
    await game.shot(shotName);
    return coinsSold;
  };
  // The page installs as an app and its worker keeps the whole site: the manifest and the worker
  // pass Chromium's own checks, every file the page needs is in the worker's cache under its
  // hashed name, and nothing of the API is.
  const installable = async () => {
    const kept = await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      for (let i = 0; i < 100 && !navigator.serviceWorker.controller; i++) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      const names = (await caches.keys()).filter((name) => name.startsWith('candyworks-'));
      const paths = [];
      for (const name of names) {
        for (const request of await (await caches.open(name)).keys()) paths.push(new URL(request.url).pathname);
      }
      const links = {};
      for (const link of document.querySelectorAll('link[href]')) links[link.rel] = link.getAttribute('href');
      return { controlled: !!navigator.serviceWorker.controller, names, paths, links, secure: window.isSecureContext };
    });
    if (!kept.secure || !kept.controlled) throw new Error(`the page is not run by its worker: ${JSON.stringify(kept)}`);
    if (kept.names.length !== 1) throw new Error(`the worker keeps ${kept.names.length} caches: ${kept.names}`);
    const wanted = [/^\/$/, /^\/candyworks\.[0-9a-f]{12}\.wasm$/, /^\/candyworks\.[0-9a-f]{12}\.js$/,
                    /^\/page\.[0-9a-f]{12}\.js$/, /^\/page\.[0-9a-f]{12}\.css$/, /^\/manifest\.[0-9a-f]{12}\.webmanifest$/,
                    /^\/icon-192\.[0-9a-f]{12}\.png$/, /^\/icon-512\.[0-9a-f]{12}\.png$/,
                    /^\/icon-maskable-512\.[0-9a-f]{12}\.png$/, /^\/apple-touch-icon\.[0-9a-f]{12}\.png$/];
    const missing = wanted.filter((pattern) => !kept.paths.some((path) => pattern.test(path)));
    if (missing.length > 0 || kept.paths.some((path) => path.startsWith('/v1/'))) {
      throw new Error(`the worker's cache holds ${kept.paths.join(' ')}; missing ${missing.join(' ')}`);
    }
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    if (installabilityErrors.length > 0) {
      throw new Error(`not installable: ${installabilityErrors.map((e) => e.errorId).join(', ')}`);
    }
    // Through the page, which trusts what the browser trusts.
    const manifest = await page.evaluate((url) => fetch(url).then((r) => r.json()), kept.links.manifest);
    const sizes = manifest.icons.map((icon) => `${icon.sizes}${icon.purpose === 'maskable' ? ' maskable' : ''}`);
    for (const [field, value] of [['display', 'standalone'], ['orientation', 'portrait'], ['short_name', 'Candyworks']]) {
      if (manifest[field] !== value) throw new Error(`the manifest's ${field} is ${manifest[field]}`);
    }
    if (!['192x192', '512x512', '512x512 maskable'].every((size) => sizes.includes(size))) {
      throw new Error(`the manifest's icons are ${sizes.join(', ')}`);
    }
    const apple = decodePng(Buffer.from(await page.evaluate((url) => fetch(url).then((r) => r.arrayBuffer())
      .then((bytes) => Array.from(new Uint8Array(bytes))), kept.links['apple-touch-icon'])));
    if (apple.width !== 180 || apple.height !== 180) throw new Error(`the home-screen icon is ${apple.width}x${apple.height}`);
  };
  const steps = [
    ['menu', async () => {
      const response = await page.goto(args.url, { waitUntil: 'load' });
      const policy = response.headers()['content-security-policy'] ?? '';
      if (!policy.includes("script-src 'self' 'wasm-unsafe-eval'") || !policy.includes("connect-src 'self'")) {
        throw new Error(`the page is served without its content policy (${policy})`);
      }
      const state = await game.waitFor('the menu', (s) => s.scene === 'MenuScene' &&
        game.pressable(s, (b) => b.object === 'PlayButton'));
      figures.firstFrameMs = await page.evaluate(() => window.candyworksReadyAt);
      figures.firstPaintMs = await page.evaluate(() =>
        performance.getEntriesByName('first-contentful-paint')[0]?.startTime);
      figures.firstVisitBytes = bytes;
      const canvas = await page.evaluate(() => [document.getElementById('canvas').width,
                                                document.getElementById('canvas').height]);
      if (canvas[0] !== 1170 || canvas[1] !== 2532) {
        throw new Error(`the canvas is ${canvas[0]}x${canvas[1]}, not the phone's 1170x2532 pixels`);
      }
      // The game shows its 9:16 screen whole inside, as wide or as tall as the canvas.
      const [, , w, h] = state.area;
      if (!(w === 1170 || h === 2532) || state.screen[0] !== w || state.screen[1] !== h) {
        throw new Error(`the game draws at ${state.screen} in ${state.area} of the canvas`);
      }
      await game.shot('menu');
    }],
    ['play and skip the tutorial', async () => {
      // Browsers keep sound off until the player touches the page: the first tap turns it on.
      const sound = () => page.evaluate(() => window.Module.SDL2?.audioContext?.state ?? 'none');
      if (await sound() !== 'suspended') throw new Error(`before any tap the sound is ${await sound()}`);
      await game.tap('PlayButton', (b) => b.object === 'PlayButton');
      const deadline = Date.now() + 5000;
      while (await sound() !== 'running' && Date.now() < deadline) await sleep(50);
      if (await sound() !== 'running') throw new Error(`after the first tap the sound is ${await sound()}`);
      const state = await game.waitFor('the tutorial or the game', (s) => s.scene !== 'MenuScene');
      if (state.scene === 'TutorialScene') {
        await game.shot('tutorial');
        await game.tap('the tutorial\'s skip button', (b) => b.object.includes('Skip'));
      }
      await game.waitFor('the game scene with the record loaded',
                         (s) => s.scene === 'GameScene' && s.fields.recordLoaded === true, 30000);
      await game.shot('game');
    }],
    ['candy game by touch', async () => candyGame('candy-game')],
    ['sell a load', async () => { coinsSold = await sellLoad('sold'); }],
    ['the record landed', async () => {
      await game.waitFor('the cloud writes to land', (s) => s.cloudPending === 0, 20000);
      const deadline = Date.now() + 20000;
      let last = null;
      while (Date.now() < deadline) {
        last = await readRecord(args.url, page);
        const state = await game.probe();
        if (last.record && Number(last.record.coin) === Number(state.fields.coin)) {
          coinsSold = Number(state.fields.coin);
          return;
        }
        await sleep(250);
      }
      throw new Error(`the service holds ${JSON.stringify(last?.record?.coin)} coins, the game ${coinsSold}`);
    }],
    ['hidden pauses and saves, shown again resumes', async () => {
      // Headless Chromium keeps its one tab visible, so the test plays the browser's part: the
      // page reports itself hidden, then visible, as a phone switching apps makes it.
      const before = saves;
      const setHidden = (hidden) => page.evaluate((h) => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
        document.dispatchEvent(new Event('visibilitychange'));
      }, hidden);
      await setHidden(true);
      const deadline = Date.now() + 10000;
      while (saves === before && Date.now() < deadline) await sleep(50);
      if (saves === before) throw new Error('hiding the page sent no save');
      const frozen = (await game.probe()).fields;
      await sleep(500);
      await setHidden(false);
      const state = await game.waitFor('the game to run again', (s) => s.scene === 'GameScene' &&
        Number(s.fields.coin) >= Number(frozen.coin));
      await game.shot('resumed');
      if (saves < before + 2) {
        await game.waitFor('the resume\'s save', () => saves >= before + 2, 10000);
      }
      coinsSold = Number(state.fields.coin);
      await game.waitFor('the cloud writes to land', (s) => s.cloudPending === 0, 20000);
    }],
    ['reload finds the same coins', async () => {
      await page.reload({ waitUntil: 'load' });
      const state = await game.waitFor('the menu again', (s) => s.scene === 'MenuScene' &&
        game.pressable(s, (b) => b.object === 'PlayButton') && Number(s.fields.coin) > 0, 30000)
        .catch(async (e) => { await game.shot('reloaded'); throw e; });
      await game.shot('reloaded');
      if (Number(state.fields.coin) !== coinsSold) {
        throw new Error(`after the reload the menu shows ${state.fields.coin} coins, not ${coinsSold}`);
      }
    }],
    ['installs as an app, kept for offline play', installable],
    ['offline: a reload draws the menu', async () => {
      await context.setOffline(true);
      game.offline = true;
      const reached = await page.evaluate(() => fetch('/v1/data/users/probe', { cache: 'no-store' })
        .then(() => true, () => false));
      if (reached) throw new Error('the page still reaches the service with the network cut');
      await page.reload({ waitUntil: 'load' });
      const state = await game.waitFor('the menu with no network', (s) => s.scene === 'MenuScene' &&
        game.pressable(s, (b) => b.object === 'PlayButton') && Number(s.fields.coin) > 0, 30000);
      if (Number(state.fields.coin) !== coinsSold) {
        throw new Error(`offline the menu shows ${state.fields.coin} coins, not ${coinsSold}`);
      }
      const deadline = Date.now() + 5000;
      while (await game.notice() === null && Date.now() < deadline) await sleep(50);
      const notice = await game.notice();
      if (!notice || !/offline/i.test(notice)) throw new Error(`offline the page says ${JSON.stringify(notice)}`);
      await game.shot('offline-menu');
      await game.screen(join(args.out, 'offline-notice.png'));
    }],
    ['offline: a sale, and a reload finds it', async () => {
      await game.tap('PlayButton', (b) => b.object === 'PlayButton');
      const state = await game.waitFor('the game scene with no network', (s) => s.scene === 'GameScene' &&
        s.fields.recordLoaded === true, 30000);
      if (Number(state.fields.coin) !== coinsSold) {
        throw new Error(`offline the game shows ${state.fields.coin} coins, not ${coinsSold}`);
      }
      if (Number(state.fields.candy) <= 0) await candyGame('offline-candy-game');
      coinsSold = await sellLoad('offline-sold');
      const after = await game.probe();
      if (after.cloudPending === 0) throw new Error('the sale made offline has no save waiting');
      if (await game.notice() === null) throw new Error('the offline notice went with the network still cut');
      await page.reload({ waitUntil: 'load' });
      const menu = await game.waitFor('the menu again with no network', (s) => s.scene === 'MenuScene' &&
        game.pressable(s, (b) => b.object === 'PlayButton') && Number(s.fields.coin) > 0, 30000);
      if (Number(menu.fields.coin) !== coinsSold) {
        throw new Error(`after an offline reload the menu shows ${menu.fields.coin} coins, not the sale's ${coinsSold}`);
      }
    }],
    ['network back: the offline sale lands', async () => {
      await context.setOffline(false);
      game.offline = false;
      await game.waitFor('the saves kept offline to land', (s) => s.cloudPending === 0, 20000);
      const { record } = await readRecord(args.url, page);
      if (Number(record.coin) !== coinsSold) {
        throw new Error(`the service holds ${record.coin} coins, not the offline sale's ${coinsSold}`);
      }
      const deadline = Date.now() + 5000;
      while (await game.notice() !== null && Date.now() < deadline) await sleep(50);
      if (await game.notice() !== null) throw new Error(`with the saves landed the page still says ${await game.notice()}`);
      await game.shot('back-online');
    }],
  ];
  if (args.secureOnly) {
    steps.splice(0, steps.length, ['the certificate is the local authority\'s, for this address', async () => {
      if (!args.ca) throw new Error('--ca is required with --secure-only');
      const status = await new Promise((resolve, reject) => {
        const asked = httpsRequest(args.url, { ca: readFileSync(args.ca), method: 'HEAD' }, (response) => {
          response.resume();
          resolve(response.statusCode);
        });
        asked.on('error', reject);
        asked.end();
      });
      if (status !== 200) throw new Error(`the page over HTTPS answered ${status}`);
    }], ...steps.slice(0, 1), ['installs as an app, kept for offline play', installable]);
  }
  if (args.bench) {
    // Measured where the game stood before the offline steps were added, after the first reload.
    const after = steps.findIndex(([name]) => name === 'reload finds the same coins') + 1;
    steps.splice(after, 0, ['benchmark: candy game with 150 objects', async () => {
      await game.tap('PlayButton', (b) => b.object === 'PlayButton');
      await game.waitFor('the game scene', (s) => s.scene === 'GameScene' && s.fields.recordLoaded === true, 30000);
      await game.tap('the candy game\'s play button', (b) => b.op === 'play');
      await game.waitFor('the candy game to start', (s) => s.fields.isPlaying === true);
      // The reference: the same candy game as it comes, measured the same way just before. The
      // finger keeps the ball under the pumpkins, so the game goes on while it is measured.
      await page.evaluate(() => window.Module._candyworks_bench_fill(0));
      let state = await game.steer(3000);
      figures.bareFrameMs = state.frameMs;
      const drawn = await page.evaluate(() => window.Module._candyworks_bench_fill(150));
      await game.steer(500);  // the new shapes' first drawings fill the look cache; then measure
      await page.evaluate(() => window.Module._candyworks_bench_fill(150));
      let shot = false;
      state = await game.steer(3000, async () => {
        if (!shot) {
          shot = true;
          await game.shot('bench-150-objects');
        }
      });
      state = await game.probe();
      if (state.fields.isPlaying !== true) throw new Error('the candy game ended while it was measured');
      figures.objects = drawn;
      figures.frameMs = state.frameMs;
    }]);
  }

  for (const [name, run] of steps) {
    try {
      await run();
      game.failOnProblems();
      results.push([name, true]);
      console.log(`ok   ${name}`);
    } catch (error) {
      results.push([name, false]);
      console.log(`FAIL ${name}: ${error.message}`);
      try { await game.shot(`failed-${name.replace(/[^a-z0-9]+/gi, '-')}`); } catch { /* blank too */ }
      break;
    }
  }
  const pageBytes = bytes;
  await context.close();
  rmSync(profile, { recursive: true, force: true });

  if (args.bench && results.every(([, ok]) => ok)) {
    // The reference for the bytes: the same files as a server without compressed copies sends.
    let raw = 0;
    for (const url of new Set(firstVisit.filter((u) => u && !new URL(u).pathname.startsWith('/v1/')))) {
      const response = await fetch(url, { headers: { 'Accept-Encoding': 'identity' } });
      raw += (await response.arrayBuffer()).byteLength;
    }
    const lines = [
      `web: compressed bytes of the first visit up to the menu (page, script, module, API) ` +
        `${figures.firstVisitBytes} B (the same files uncompressed: ${raw} B)`,
      `web: navigation to the first drawn menu frame ${figures.firstFrameMs?.toFixed(0)} ms ` +
        `(to the loading screen's first paint: ${figures.firstPaintMs?.toFixed(0)} ms)`,
      `web: candy-game frame with ${figures.objects} objects (the game's frame and its drawing calls): ` +
        `mean ${figures.frameMs.mean.toFixed(2)} ms, worst ${figures.frameMs.worst.toFixed(2)} ms ` +
        `over ${figures.frameMs.frames} animation frames in 3 s (the candy game as it comes, ` +
        `${figures.bareFrameMs.mean.toFixed(2)} ms mean over ${figures.bareFrameMs.frames} frames)`,
    ];
    for (const line of lines) console.log(line);
    writeFileSync(join(args.out, 'figures.json'),
                  JSON.stringify({ ...figures, rawBytes: raw, totalBytes: pageBytes }, null, 2));
  }
  const passed = results.filter(([, ok]) => ok).length;
  const failed = steps.length - passed;
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((error) => {
  console.log(`FAIL ${error.message}`);
  console.log('0 passed, 1 failed');
  process.exit(1);
});
