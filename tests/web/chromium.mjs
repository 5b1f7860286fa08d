// Where the browser tests find Chromium.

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
