// Where the browser tests and the web bench find Chromium, and the flags they start it with.

import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';

// Chromium from the flag, CANDYWORKS_CHROMIUM, or the PATH (Debian installs /usr/bin/chromium).
export function findChromium(given) {
  if (given) return given;
  if (process.env.CANDYWORKS_CHROMIUM) return process.env.CANDYWORKS_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      const path = execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
      if (path && existsSync(path)) return path;
    } catch {
      // not this one
    }
  }
  throw new Error('no chromium found: install Debian\'s chromium or set CANDYWORKS_CHROMIUM');
}

// The flags every Chromium here starts with: nothing reaches out to the internet, sound waits for
// a tap as on a phone, and as root (where Chromium refuses to start sandboxed) no sandbox.
export function chromiumFlags() {
  const flags = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--autoplay-policy=user-gesture-required'];
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  return flags;
}
