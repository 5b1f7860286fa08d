// The web figures in the README's phone section, each beside a reference page measured in the same
// run under the same conditions: the reference (bench/web/reference) is a page with a line of
// text and one canvas that it fills and letters in its first animation frame, served by a
// candyworks-cloud of its own, the same binary, on loopback.
//
//   node bench.mjs --cloud BINARY --site DIR --reference DIR [--baseline DIR] [--runs N]
//                  [--lighthouse-runs N] [--chromium PATH] [--json FILE]
//
// --baseline measures another built site beside the game's (an earlier build, say) in the same
// rounds.
//
// - bytes a first visit downloads, compressed as sent, until the network is quiet after the first
//   frame (page, script, module, the API's sign-in and record);
// - navigation start to the first frame the game draws of the menu (the page's candyworksReadyAt,
//   set when the module reports its first drawn frame), cold (a new browser profile, nothing
//   cached) and warm (the same profile again), and offline (the service stopped, the page's
//   service worker answering), when the page registers one;
// - Lighthouse 12 on its mobile profile (simulated slow 4G and a 4x slower CPU): the performance
//   and best-practices scores of N runs, and the metrics of the run with the median score.
//
// Chromium is Debian's, headless, no GPU, a 390x844 phone screen at a pixel ratio of 3.

import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

import { chromiumFlags, findChromium } from '../../tests/web/chromium.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function parseArgs(argv) {
  const args = { runs: 5, lighthouseRuns: 3 };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--cloud') args.cloud = argv[++i];
    else if (a === '--site') args.site = argv[++i];
    else if (a === '--reference') args.reference = argv[++i];
    else if (a === '--baseline') args.baseline = argv[++i];
    else if (a === '--runs') args.runs = Number(argv[++i]);
    else if (a === '--lighthouse-runs') args.lighthouseRuns = Number(argv[++i]);
    else if (a === '--chromium') args.chromium = argv[++i];
    else if (a === '--json') args.json = argv[++i];
    else throw new Error(`unknown argument ${a}`);
  }
  for (const need of ['cloud', 'site', 'reference']) {
    if (!args[need]) throw new Error(`--${need} is required`);
  }
  return args;
}

// One candyworks-cloud serving `dir` on a free loopback port with a throw-away store.
async function startService(cloud, dir) {
  const data = mkdtempSync(join(tmpdir(), 'candyworks-bench-'));
  const child = spawn(cloud, ['--listen', '127.0.0.1:0', '--db', `sqlite:${join(data, 'cloud.db')}`,
                              '--web', dir, '--access-log', 'off'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (chunk) => { out += chunk; });
  child.stderr.on('data', (chunk) => { err += chunk; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  for (let i = 0; i < 100; i++) {
    const m = out.match(/^candyworks-cloud listening on .*:(\d+)$/m);
    if (m) {
      return {
        url: `http://127.0.0.1:${m[1]}/`,
        async stop() {
          if (child.exitCode === null) child.kill('SIGTERM');
          await exited;
          rmSync(data, { recursive: true, force: true });
        },
      };
    }
    if (child.exitCode !== null) break;
    await sleep(100);
  }
  child.kill('SIGKILL');
  rmSync(data, { recursive: true, force: true });
  throw new Error(`candyworks-cloud did not start serving ${dir}: ${err}`);
}

// A visit: navigation to the first drawn frame, and the bytes it downloaded (as sent) until the
// network had been quiet for half a second after it.
async function visit(context, url) {
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  let bytes = 0;
  let inFlight = 0;
  let lastActivity = Date.now();
  cdp.on('Network.requestWillBeSent', () => { inFlight += 1; lastActivity = Date.now(); });
  cdp.on('Network.loadingFinished', (event) => {
    bytes += event.encodedDataLength;
    inFlight -= 1;
    lastActivity = Date.now();
  });
  cdp.on('Network.loadingFailed', () => { inFlight -= 1; lastActivity = Date.now(); });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => typeof window.candyworksReadyAt === 'number', null, { timeout: 20000 })
    .catch(async () => {
      const status = await page.evaluate(() => document.body?.innerText ?? '').catch(() => '');
      throw new Error(`${url}: no first frame in 20 s; the page says "${status.trim()}" ${errors.join('; ')}`);
    });
  const frameMs = await page.evaluate(() => window.candyworksReadyAt);
  const settleBy = Date.now() + 5000;
  while (Date.now() < settleBy && (inFlight > 0 || Date.now() - lastActivity < 500)) await sleep(50);
  await cdp.detach();
  return { page, frameMs, bytes };
}

async function newContext(browser) {
  return browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true,
                              hasTouch: true });
}

// One cold visit (a new profile, nothing cached) and one warm (the same profile again, the first
// page closed).
async function coldAndWarm(browser, url) {
  const context = await newContext(browser);
  try {
    const first = await visit(context, url);
    await first.page.close();
    const again = await visit(context, url);
    return { cold: first.frameMs, warm: again.frameMs, bytes: first.bytes };
  } finally {
    await context.close();
  }
}

// Visits once, waits for a service worker to take the page, then stops the service and opens the
// page again from what the worker kept. Null when the page registers no worker.
async function offlineTimes(browser, service, url, runs) {
  const context = await newContext(browser);
  try {
    const first = await visit(context, url);
    const controlled = await first.page.evaluate(async () => {
      if (!navigator.serviceWorker) return false;
      // A page may register its worker a little after it loads.
      for (let waited = 0; waited < 3000; waited += 100) {
        if ((await navigator.serviceWorker.getRegistrations()).length > 0) {
          await navigator.serviceWorker.ready;
          return true;
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      return false;
    });
    if (!controlled) return null;
    await sleep(1000);  // the worker's install copies the files it keeps
    await first.page.close();
    await service.stop();
    await context.setOffline(true);
    const times = [];
    for (let i = 0; i < runs; i++) {
      const offline = await visit(context, url);
      times.push(offline.frameMs);
      await offline.page.close();
    }
    return times;
  } finally {
    await context.close();
  }
}

// Lighthouse's command line on its default (mobile) profile, with the same Chromium and flags.
function lighthouse(url, chromiumPath, out) {
  const bin = join(here, 'node_modules', '.bin', 'lighthouse');
  execFileSync(bin, [url, '--output=json', `--output-path=${out}`, '--only-categories=performance,best-practices',
                     `--chrome-flags=--headless=new ${chromiumFlags().join(' ')}`, '--quiet'],
               { env: { ...process.env, CHROME_PATH: chromiumPath }, stdio: ['ignore', 'ignore', 'inherit'],
                 timeout: 180000 });
  const report = JSON.parse(readFileSync(out, 'utf8'));
  const audit = (id) => report.audits[id]?.numericValue;
  const failed = (category) => report.categories[category].auditRefs
    .filter((ref) => ref.weight > 0 && report.audits[ref.id].score !== null && report.audits[ref.id].score < 1)
    .map((ref) => `${ref.id} (${report.audits[ref.id].displayValue ?? report.audits[ref.id].score})`);
  return {
    performance: Math.round(report.categories.performance.score * 100),
    bestPractices: Math.round(report.categories['best-practices'].score * 100),
    fcp: audit('first-contentful-paint'),
    lcp: audit('largest-contentful-paint'),
    tbt: audit('total-blocking-time'),
    cls: audit('cumulative-layout-shift'),
    si: audit('speed-index'),
    tti: audit('interactive'),
    bootup: audit('bootup-time'),
    mainThread: report.audits['mainthread-work-breakdown']?.details?.items
      ?.slice(0, 4).map((item) => `${item.groupLabel} ${Math.round(item.duration)} ms`),
    longTasks: report.audits['long-tasks']?.details?.items?.slice(0, 4)
      .map((item) => `${item.url.split('/').pop() || item.url} ${Math.round(item.duration)} ms`),
    failedPerformance: failed('performance'),
    failedBestPractices: failed('best-practices'),
  };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}
const ms = (values) => `${median(values).toFixed(0)} ms (${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)})`;
const mb = (bytes) => `${(bytes / 1e6).toFixed(3)} MB`;
const kb = (bytes) => `${(bytes / 1e3).toFixed(1)} kB`;

// The Lighthouse run whose performance score is the median one, so its metrics belong together.
function medianRun(runs) {
  const sorted = [...runs].sort((a, b) => a.performance - b.performance);
  return sorted[Math.floor(sorted.length / 2)];
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const chromiumPath = findChromium(args.chromium);
  const version = execFileSync(chromiumPath, ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
    .trim();
  // The pages measured, each served by its own service: the game, the build it is compared with
  // (--baseline), the reference page.
  const pages = [{ name: 'game', dir: args.site, path: '' }];
  if (args.baseline) pages.push({ name: 'baseline', dir: args.baseline, path: '' });
  pages.push({ name: 'reference', dir: args.reference, path: '?sw' });
  const work = mkdtempSync(join(tmpdir(), 'candyworks-lighthouse-'));
  const loadBefore = loadavg()[0];
  try {
    for (const page of pages) {
      page.service = await startService(args.cloud, page.dir);
      page.url = page.service.url;
      Object.assign(page, { cold: [], warm: [], lighthouse: [], offline: null });
    }
    // Round by round, each page in turn, so that all of them meet the machine as it is then.
    const browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumFlags() });
    try {
      for (let i = 0; i < args.runs; i++) {
        for (const page of pages) {
          const run = await coldAndWarm(browser, page.url);
          page.cold.push(run.cold);
          page.warm.push(run.warm);
          page.bytes = run.bytes;
        }
      }
    } finally {
      await browser.close();
    }
    for (let i = 0; i < args.lighthouseRuns; i++) {
      for (const page of pages) page.lighthouse.push(lighthouse(page.url, chromiumPath, join(work, `${page.name}-${i}.json`)));
    }
    // Last, as it stops each page's service.
    const offlineBrowser = await chromium.launch({ executablePath: chromiumPath, args: chromiumFlags() });
    try {
      for (const page of pages) {
        page.offline = await offlineTimes(offlineBrowser, page.service, page.url + page.path, args.runs);
      }
    } finally {
      await offlineBrowser.close();
    }
  } finally {
    for (const page of pages) await page.service?.stop();
    rmSync(work, { recursive: true, force: true });
  }
  const loadAfter = loadavg()[0];

  const lines = [
    `web bench: ${version}, headless, no GPU, 390x844 at a pixel ratio of 3, loopback; ` +
      `load average ${loadBefore.toFixed(1)} at the start, ${loadAfter.toFixed(1)} at the end; ` +
      `median (least-most) of ${args.runs} visits`,
  ];
  const row = (label, figure) => lines.push(`${label}: ${pages.map((p) => `${p.name} ${figure(p)}`).join(', ')}`);
  row('compressed bytes of a first visit', (p) => (p.bytes >= 1e5 ? mb(p.bytes) : kb(p.bytes)));
  row('navigation to the first drawn frame, cold', (p) => ms(p.cold));
  row('navigation to the first drawn frame, warm', (p) => ms(p.warm));
  row('navigation to the first drawn frame, offline', (p) => (p.offline ? ms(p.offline) : 'not measured (no service worker)'));
  const at = (value, digits = 0) => (typeof value === 'number' ? value.toFixed(digits) : 'n/a');
  for (const page of pages) {
    const runs = page.lighthouse;
    if (runs.length === 0) continue;
    const m = medianRun(runs);
    lines.push(`lighthouse mobile, ${page.name}: performance ${runs.map((x) => x.performance).join('/')}, ` +
               `best practices ${runs.map((x) => x.bestPractices).join('/')}; median run: ` +
               `FCP ${at(m.fcp)} ms, LCP ${at(m.lcp)} ms, TBT ${at(m.tbt)} ms, CLS ${at(m.cls, 3)}, ` +
               `SI ${at(m.si)} ms, TTI ${at(m.tti)} ms, script boot-up ${at(m.bootup)} ms`);
    if (m.failedPerformance.length) lines.push(`  performance audits below full marks: ${m.failedPerformance.join(', ')}`);
    if (m.failedBestPractices.length) lines.push(`  best-practices audits failed: ${m.failedBestPractices.join(', ')}`);
    if (m.mainThread) lines.push(`  main thread: ${m.mainThread.join(', ')}`);
    if (m.longTasks?.length) lines.push(`  longest tasks: ${m.longTasks.join(', ')}`);
  }
  console.log(lines.join('\n'));
  if (args.json) {
    const kept = pages.map(({ service, ...rest }) => rest);
    writeFileSync(args.json, JSON.stringify({ chromium: version, loadBefore, loadAfter, pages: kept }, null, 2));
  }
}

main().catch((e) => {
  console.error(`web bench: ${e.stack || e}`);
  process.exit(1);
});
