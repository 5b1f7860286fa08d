// A new build reaches a player who has the game installed, in headless Chromium: serves the built
// site (build A) with candyworks-cloud and visits it, so its service worker is installed, runs the
// page and has filled its cache. Then serves another build (B: a copy of the same site where the
// style sheet changed, so its hashed name, the page, the worker's file list and its version
// differ, as a rebuild makes them) at the same address, and checks:
//   - with a page of A still open, a second page is still A's: A's worker runs it and answers with
//     A's page; B's worker, once the browser has checked for it, is installed and waits, its cache
//     beside A's;
//   - once every page is closed, the next launch is B's: B's worker runs the page, the page is B's,
//     and only B's cache is left;
//   - nothing of the service's API (/v1/...), which the page asks as it starts, is in any cache.
// The browser checks for a new worker at a navigation, but Chromium puts that check off for a
// while; the page asks for it at once (registration.update()), as the navigation would have.
//
//   node update.mjs --cloud build/ci/src/app/candyworks-cloud --site build/web/site [--chromium PATH]
//
// Ends with "N passed, N failed".

import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, statfsSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';

import { chromiumFlags, findChromium } from './chromium.mjs';

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--cloud') args.cloud = resolve(argv[++i]);
    else if (a === '--site') args.site = resolve(argv[++i]);
    else if (a === '--chromium') args.chromium = argv[++i];
    else throw new Error(`unknown argument ${a}`);
  }
  if (!args.cloud || !args.site) throw new Error('--cloud and --site are required');
  return args;
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const hash = (text) => createHash('sha256').update(text).digest('hex').slice(0, 12);

// The site of build A, copied to DIR with one file changed as the next build would change it: the
// style sheet gets a line more, and so a new hashed name, which the page and the worker's list name
// instead, and the worker a new version. The compressed copies of what changed are made again
// (gzip) or left out (brotli: the service then sends the gzip one). Answers both builds' names.
function nextBuild(site, dir) {
  cpSync(site, dir, { recursive: true });
  const files = readdirSync(dir);
  const oldStyle = files.find((name) => /^page\.[0-9a-f]{12}\.css$/.test(name));
  const oldWorker = readFileSync(join(dir, 'sw.js'), 'utf8');
  const oldVersion = oldWorker.match(/^const VERSION = '([0-9a-f]{12})';$/m)?.[1];
  if (!oldStyle || !oldVersion) throw new Error(`the built site has no style sheet or no worker version (${files})`);
  const style = `${readFileSync(join(dir, oldStyle), 'utf8')}\n/* the next build */\n`;
  const newStyle = `page.${hash(style)}.css`;
  const page = readFileSync(join(dir, 'index.html'), 'utf8').replaceAll(oldStyle, newStyle);
  const listed = oldWorker.replaceAll(oldStyle, newStyle);
  const newVersion = hash(page + listed);
  const worker = listed.replace(`const VERSION = '${oldVersion}';`, `const VERSION = '${newVersion}';`);
  if (!page.includes(newStyle) || !worker.includes(newStyle) || !worker.includes(newVersion)) {
    throw new Error('the built page or worker does not name the style sheet or the version as expected');
  }
  for (const suffix of ['', '.gz', '.br']) {
    for (const name of [oldStyle, 'index.html', 'sw.js']) rmSync(join(dir, name + suffix), { force: true });
  }
  for (const [name, text] of [[newStyle, style], ['index.html', page], ['sw.js', worker]]) {
    writeFileSync(join(dir, name), text);
    writeFileSync(join(dir, `${name}.gz`), gzipSync(text, { level: 9 }));
  }
  return { a: { version: oldVersion, style: oldStyle }, b: { version: newVersion, style: newStyle } };
}

// Whether /dev/shm has room for a browser profile (a container's may have only 64 MB).
function roomInMemory() {
  try {
    const { bavail, bsize } = statfsSync('/dev/shm');
    return bavail * bsize >= 512 * 1024 * 1024;
  } catch {
    return false;
  }
}

// candyworks-cloud serving DIR on the port given (0: a free one), with the store given; answers
// the running service and the port it listens on.
async function serve(cloud, dir, port, db) {
  const child = spawn(cloud, ['--listen', `127.0.0.1:${port}`, '--db', `sqlite:${db}`, '--web', dir,
                              '--access-log', 'off'], { stdio: ['ignore', 'pipe', 'pipe'] });
  process.on('exit', () => child.kill('SIGKILL'));  // however the test ends
  let out = '';
  let err = '';
  child.stderr.on('data', (chunk) => { err += chunk; });
  const exited = new Promise((done) => child.on('exit', (code, signal) => done(code ?? signal)));
  const listening = new Promise((done) => {
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const at = out.match(/^candyworks-cloud listening on .*:(\d+)$/m);
      if (at) done(Number(at[1]));
    });
  });
  const started = await Promise.race([listening, exited.then((how) => ({ how })), sleep(10000).then(() => null)]);
  if (typeof started !== 'number') {
    child.kill('SIGKILL');
    throw new Error(`the service on ${dir} did not start (${started ? `exit ${started.how}` : 'no word in 10 s'}): ${err}`);
  }
  return {
    port: started,
    stop: async () => {
      child.kill('SIGTERM');
      await exited;
    },
  };
}

// What a page sees of its worker and the caches: whether a worker runs it and is the active one,
// the state of a worker waiting or installing, the page's style sheet (which build the page is),
// and every cache with the paths it holds.
async function look(page) {
  return page.evaluate(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    const controller = navigator.serviceWorker.controller;
    const kept = {};
    for (const name of await caches.keys()) {
      kept[name] = (await (await caches.open(name)).keys()).map((request) => new URL(request.url).pathname);
    }
    return {
      controlled: controller !== null && controller === registration?.active,
      waiting: registration?.waiting?.state ?? null,
      installing: registration?.installing?.state ?? null,
      style: document.querySelector('link[rel="stylesheet"]')?.getAttribute('href'),
      caches: kept,
    };
  });
}

// Opens the game in a new page (or the blank one given) and waits until a worker runs it (at most 10 s).
async function launch(context, url, page = null) {
  page ??= await context.newPage();
  await page.goto(url, { waitUntil: 'load' });
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    for (let i = 0; i < 400 && !navigator.serviceWorker.controller; i++) {
      await new Promise((done) => setTimeout(done, 25));
    }
  });
  return page;
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const began = Date.now();
  // Every wait below is bounded but the browser's own: a browser that never answers fails too.
  setTimeout(() => {
    console.log('FAIL the test did not end within 60 s');
    console.log('0 passed, 1 failed');
    process.exit(1);
  }, 60000).unref();
  const work = mkdtempSync(join(tmpdir(), 'candyworks-update-'));
  const siteB = join(work, 'site-b');
  const builds = nextBuild(args.site, siteB);
  const cacheA = `candyworks-${builds.a.version}`;
  const cacheB = `candyworks-${builds.b.version}`;
  const db = join(work, 'cloud.db');
  let service = await serve(args.cloud, args.site, 0, db);
  const url = `http://127.0.0.1:${service.port}/`;

  // The profile in memory where there is room: Chromium's first update check after an install
  // waits on its writes to the profile, which on a busy disk take seconds.
  const profile = mkdtempSync(join(roomInMemory() ? '/dev/shm' : work, 'candyworks-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(args.chromium),
    args: chromiumFlags(),
    viewport: { width: 390, height: 844 },
  });
  const problems = [];
  const api = [];  // the API paths the pages asked
  context.on('request', (request) => {
    const path = new URL(request.url()).pathname;
    if (path.startsWith('/v1/')) api.push(path);
  });
  context.on('page', (page) => page.on('pageerror', (error) => problems.push(`uncaught exception: ${error.message}`)));
  for (const page of context.pages()) await page.close();

  // Fails with everything seen when a look is not as expected.
  const expect = (what, seen, ok) => {
    if (!ok) throw new Error(`${what}: ${JSON.stringify(seen)}`);
  };
  // The game asks the service as it starts (after the API paths asked so far): none of it may
  // land in a cache.
  const noApiKept = async (page, asked) => {
    for (let i = 0; i < 200 && api.length === asked; i++) await sleep(50);
    expect('the page asked the API nothing (paths asked)', api, api.length > asked);
    const seen = await look(page);
    expect('the API in a cache', seen, Object.values(seen.caches).flat().every((path) => !path.startsWith('/v1/')));
  };
  let first;
  let second;
  const steps = [
    ['build A installs: its worker runs the page, its cache holds the site', async () => {
      first = await launch(context, url);
      const seen = await look(first);
      expect('after the first visit', seen, seen.controlled && seen.style === builds.a.style &&
        Object.keys(seen.caches).join() === cacheA && seen.caches[cacheA].includes('/') &&
        seen.caches[cacheA].includes(`/${builds.a.style}`));
      await noApiKept(first, 0);
    }],
    ['build B served: with a page of A open, A still runs a new page and B waits', async () => {
      await service.stop();
      service = await serve(args.cloud, siteB, new URL(url).port, db);
      const asked = api.length;
      second = await launch(context, url);
      await second.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
      let seen = await look(second);
      for (let i = 0; i < 200 && seen.waiting !== 'installed'; i++) {
        await sleep(50);
        seen = await look(second);
      }
      expect('the second page while A\'s is open', seen, seen.controlled && seen.style === builds.a.style &&
        seen.waiting === 'installed' && Object.keys(seen.caches).sort().join() === [cacheA, cacheB].sort().join() &&
        seen.caches[cacheB].includes(`/${builds.b.style}`) && !seen.caches[cacheB].includes(`/${builds.a.style}`));
      seen = await look(first);
      expect('the first page while B waits', seen, seen.controlled && seen.style === builds.a.style);
      await noApiKept(second, asked);
    }],
    ['next launch: B runs the page, the page is B\'s, only B\'s cache is left', async () => {
      // The browser lets go of A once it has seen the last of its pages go, which comes a moment
      // after the pages have closed; a phone's next launch comes later still. The launch waits for
      // the browser to have made B the active worker, as DevTools shows it.
      const blank = await context.newPage();
      const devtools = await context.newCDPSession(blank);
      const versions = new Map();
      devtools.on('ServiceWorker.workerVersionUpdated', (event) => {
        for (const version of event.versions) versions.set(version.versionId, version.status);
      });
      await devtools.send('ServiceWorker.enable');
      await first.close();
      await second.close();
      const states = () => [...versions.values()].filter((status) => status !== 'redundant').join();
      for (let i = 0; i < 200 && states() !== 'activated'; i++) await sleep(25);
      expect('the workers once every page of A has closed', states(), states() === 'activated');
      const asked = api.length;
      const page = await launch(context, url, blank);
      const seen = await look(page);
      expect('the page of the next launch', seen, seen.controlled && seen.style === builds.b.style &&
        seen.waiting === null && seen.installing === null && Object.keys(seen.caches).join() === cacheB);
      await noApiKept(page, asked);
    }],
  ];

  const results = [];
  for (const [name, run] of steps) {
    try {
      await run();
      if (problems.length > 0) throw new Error(problems.join('; '));
      results.push(true);
      console.log(`ok   ${name} (at ${((Date.now() - began) / 1000).toFixed(1)} s)`);
    } catch (error) {
      results.push(false);
      console.log(`FAIL ${name}: ${error.message}`);
      break;
    }
  }
  await context.close();
  await service.stop();
  rmSync(profile, { recursive: true, force: true });
  rmSync(work, { recursive: true, force: true });
  const passed = results.filter(Boolean).length;
  console.log(`update: ${passed} passed, ${steps.length - passed} failed (${((Date.now() - began) / 1000).toFixed(1)} s)`);
  process.exit(passed === steps.length ? 0 : 1);
}

main().catch((error) => {
  console.log(`FAIL ${error.message}`);
  console.log('0 passed, 1 failed');
  process.exit(1);
});
