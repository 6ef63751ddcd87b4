// The browser side of the bridge's tests, benchmark and demo: an HTTPS page server on loopback, the
// system's Chromium with the unpacked extension and a profile of the run's own, and the
// qorda-bridge processes that Chromium starts for the pages.
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { chromium } from 'playwright-core';

// Without the background-networking flags Chromium keeps trying hosts this machine cannot reach.
const QUIET_FLAGS = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-default-apps',
];

// Serves the files of `pages` (when given) and, for any other path, an empty page. The server
// listens on the descriptor it was given (`listenFd`, bound by the caller to a loopback port) or on
// `port` of 127.0.0.1.
export async function startPageServer(config) {
  const blank = '<!doctype html><html><head><meta charset="utf-8"><title>page</title></head><body></body></html>';
  const server = https.createServer(
    { key: fs.readFileSync(config.key), cert: fs.readFileSync(config.cert) },
    (request, response) => {
      const name = decodeURIComponent(new URL(request.url, 'https://page').pathname).replace(/^\/+/, '');
      let body = blank;
      if (config.pages && name && !name.includes('..')) {
        try {
          body = fs.readFileSync(path.join(config.pages, name));
        } catch {
          response.writeHead(404).end();
          return;
        }
      }
      const headers = { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' };
      // As a bank's pages are served: no inline or foreign scripts (the extension's page.js must
      // still get in).
      if (config.strictScripts) headers['content-security-policy'] = "script-src 'self'; object-src 'none'";
      // Cross-origin isolation gives the page's clock microseconds instead of a tenth of a millisecond.
      if (config.isolated) {
        headers['cross-origin-opener-policy'] = 'same-origin';
        headers['cross-origin-embedder-policy'] = 'require-corp';
      }
      response.writeHead(200, headers);
      response.end(body);
    },
  );
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    if (config.listenFd !== undefined) server.listen({ fd: config.listenFd }, resolve);
    else server.listen(config.port, '127.0.0.1', resolve);
  });
  return server;
}

// Chromium, headless, with the extension loaded unpacked and nothing else; the profile folder holds
// the native host's manifest (NativeMessagingHosts/), written by the caller.
export async function startBrowser(config) {
  const flags = [
    ...QUIET_FLAGS,
    `--load-extension=${config.extension}`,
    `--disable-extensions-except=${config.extension}`,
    // Newer Chromium builds ignore --load-extension unless this feature is off.
    '--disable-features=DisableLoadExtensionCommandLineSwitch',
    // Trusts the page server's self-signed certificate, and only that one.
    `--ignore-certificate-errors-spki-list=${config.spki}`,
  ];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(config.profile, {
    executablePath: config.chromium || '/usr/bin/chromium',
    headless: true,
    ignoreDefaultArgs: ['--disable-extensions'],
    args: flags,
    timeout: 30000,
  });
  context.setDefaultTimeout(20000);
  return context;
}

// The qorda-bridge processes of this run's workstation (their QORDA_MACHINE_DIR is ours); a process
// that has ended but not been reaped yet no longer counts.
export function bridgeProcesses(bridge, machineDir = process.env.QORDA_MACHINE_DIR) {
  const program = fs.realpathSync(bridge);
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readlinkSync(`/proc/${entry}/exe`) !== program) continue;
      const environment = fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (environment.includes(`QORDA_MACHINE_DIR=${machineDir}`)) found.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `condition` every 50 ms until it holds or `limit` ms have passed; its last value.
export async function waitUntil(condition, limit) {
  const end = Date.now() + limit;
  for (;;) {
    const value = await condition();
    if (value || Date.now() >= end) return value;
    await sleep(50);
  }
}

// Opens `url` in a new tab and waits (bounded) until the page has `window.qorda`; true when it has.
// `init`: a script the page runs before any other (playwright's init script).
export async function openBankPage(context, url, { limit = 10000, init } = {}) {
  const page = await context.newPage();
  if (init) await page.addInitScript(init);
  await page.goto(url);
  const ready = await page
    .waitForFunction(() => typeof window.qorda === 'object', null, { timeout: limit })
    .then(() => true, () => false);
  return { page, ready };
}
