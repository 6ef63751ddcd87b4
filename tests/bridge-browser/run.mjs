// Runs one scenario of the bridge in the browser and prints what the pages saw:
//
//   node run.mjs CONFIG.json SCENARIO [ARGUMENT...]
//
// CONFIG.json: {"extension", "extensionId", "profile", "key", "cert", "spki", "bridge", "listenFd" or
// "port", and optionally "chromium", "pages", "strictScripts" (a script-src 'self' policy on every
// page), "limitSeconds"}. The page server answers on https://localhost:PORT
// (the origin the machine allows) and https://127.0.0.1:PORT (the same server, another origin).
// The last line of standard output is "RESULT <JSON>"; the caller judges it. Exit status 1 when
// the scenario could not run at all. Every wait is bounded; the whole run ends within `limit`.
import fs from 'node:fs';
import { bridgeProcesses, openBankPage, sleep, startBrowser, startPageServer, waitUntil } from './browser.mjs';

const CHECKER = 'QORDACONFIGCHECKER.QordaConfigCheckerCtrl.1';
const CHECKER_CLSID = 'clsid:{5272BDA7-9DD8-4B90-8401-FE396E78CC98}';
const FILE_PICKER = 'BULKUPFILESELECTION.BulkupFileSelectionCtrl.1';
const UPLOAD_LAUNCHER = 'QORDABULKUPACTIVEX.QordaBulkupActiveXCtrl.1';

const [configPath, scenarioName, ...args] = process.argv.slice(2);
const config = JSON.parse(fs.readFileSync(configPath, 'utf8'));

// A failed call as the page sees it: the error's HRESULT and message.
const failureOf = `(error) => ({ hresult: error.hresult || error.name, number: error.number, message: String(error.message) })`;

const scenarios = {
  // The configuration checker's answers, and the rest of the page API on a second control.
  async checker({ context, allowed }) {
    const { page, ready } = await openBankPage(context, allowed);
    if (!ready) return { ready };
    const answers = await page.evaluate(
      async ({ CHECKER, CHECKER_CLSID, FILE_PICKER, failure }) => {
        const failureOf = eval(failure);
        const checker = await qorda.create(CHECKER);
        const byClsid = await qorda.create(CHECKER_CLSID);
        const picker = await qorda.create(FILE_PICKER);
        await picker.set('BackColor', 0x00ff8000);
        const answers = {
          os: await checker.GetOSVersion(),
          browser: await checker.getbrowsername(),
          environment: await checker.CheckEnvironment('test'),
          servicePack: await byClsid.GetSPVersion(),
          colour: await picker.get('BackColor'),
          name: String(checker),
          thenable: typeof checker.then,
          echo: await qorda.echo({ a: [1, 'two', null] }),
        };
        await picker.release();
        answers.afterRelease = await picker.get('BackColor').then(() => 'served', failureOf);
        return answers;
      },
      { CHECKER, CHECKER_CLSID, FILE_PICKER, failure: failureOf },
    );
    return { ready, ...answers };
  },

  // A page's mistakes come back as errors, and the host goes on serving the page.
  async refusals({ context, allowed, foreign }) {
    // The page's own script takes the channel that the extension hands to page.js.
    const init = () => {
      window.addEventListener('message', (event) => {
        if (event.source === window && event.data && event.data.qordaBridge === 'connect') window.rawPort = event.ports[0];
      });
    };
    const { page, ready } = await openBankPage(context, allowed, { init });
    if (!ready) return { ready };
    const answers = await page.evaluate(
      async ({ CHECKER, FILE_PICKER, failure, foreignOrigin }) => {
        const failureOf = eval(failure);
        // A request naming another origin than the page's: the extension writes the page's own.
        const raw = await new Promise((resolve) => {
          window.rawPort.addEventListener('message', (event) => {
            if (event.data && event.data.id === 'raw') resolve(event.data);
          });
          window.rawPort.postMessage({ id: 'raw', op: 'echo', value: 'mine', origin: foreignOrigin });
          setTimeout(() => resolve({ error: { hresult: 'no answer within 5 s' } }), 5000);
        });
        // A call that never settles is a fault too; it must not hold up the run.
        const attempt = (promise) =>
          Promise.race([
            promise.then((value) => ({ value }), failureOf),
            new Promise((resolve) => setTimeout(() => resolve({ hresult: 'no answer within 5 s' }), 5000)),
          ]);
        const checker = await qorda.create(CHECKER);
        return {
          unsafe: await attempt(qorda.create(FILE_PICKER)),
          unknownClass: await attempt(qorda.create('No.Such.Control')),
          number: await attempt(checker.CheckEnvironment(5)),
          object: await attempt(checker.CheckEnvironment({ environment: 'test' })),
          tooMany: await attempt(checker.GetSPVersion('extra')),
          noMember: await attempt(checker.FormatDisk()),
          bigint: await attempt(checker.CheckEnvironment(5n)),
          func: await attempt(checker.CheckEnvironment(() => 'test')),
          stillServing: await attempt(checker.CheckEnvironment('test')),
          raw,
        };
      },
      { CHECKER, FILE_PICKER, failure: failureOf, foreignOrigin: new URL(foreign).origin },
    );
    return { ready, ...answers };
  },

  // A page on an origin the machine does not allow gets nothing, and nothing it posts reaches a host.
  async foreign({ context, allowed, foreign }) {
    const page = await context.newPage();
    await page.goto(foreign);
    // The extension asks the host about the origin, is refused and closes the host.
    const started = Date.now();
    await waitUntil(async () => Date.now() - started > 2000 && bridgeProcesses(config.bridge).length === 0, 10000);
    const seen = await page.evaluate(
      async ({ CHECKER, allowedOrigin, extensionId }) => {
        const answers = [];
        const channel = new MessageChannel();
        channel.port1.onmessage = (event) => answers.push(event.data);
        window.addEventListener('message', (event) => {
          if (event.data && ('result' in event.data || 'error' in event.data)) answers.push(event.data);
        });
        const forged = { id: 1, op: 'create', progid: CHECKER, origin: allowedOrigin };
        // What the content script and page.js speak, sent by the page itself.
        window.postMessage({ qordaBridge: 'connect' }, '*', [channel.port2]);
        channel.port1.postMessage(forged);
        window.postMessage(forged, '*');
        window.postMessage({ qordaBridge: 'connect', ...forged }, '*');
        // The extension offers pages no channel of their own.
        let direct = 'no chrome.runtime';
        try {
          if (window.chrome && chrome.runtime && chrome.runtime.connect) {
            chrome.runtime.connect(extensionId).postMessage(forged);
            direct = 'connected';
          }
        } catch (error) {
          direct = 'refused: ' + error.message;
        }
        await new Promise((resolve) => setTimeout(resolve, 1500));
        return { qorda: typeof window.qorda, answers, direct };
      },
      { CHECKER, allowedOrigin: new URL(allowed).origin, extensionId: config.extensionId },
    );
    // The allowed origin framed by the foreign page gets nothing either: a frame cannot be trusted
    // to show the user whose page it is.
    await page.evaluate((src) => {
      const frame = document.createElement('iframe');
      frame.src = src;
      document.body.appendChild(frame);
      return new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
    }, allowed + 'framed');
    await sleep(1500);
    const framed = page.frames().find((frame) => frame.url() === allowed + 'framed');
    const framedQorda = framed ? await framed.evaluate(() => typeof window.qorda) : 'no frame';
    // A slow machine may still be ending the refused host; one that stays is a fault.
    await waitUntil(() => bridgeProcesses(config.bridge).length === 0, 10000);
    return { ...seen, framedQorda, hostsAfter: bridgeProcesses(config.bridge).length };
  },

  // Closing the tab ends the page's host process.
  async close({ context, allowed }) {
    const { page, ready } = await openBankPage(context, allowed);
    if (!ready) return { ready };
    await page.evaluate(async (CHECKER) => (await qorda.create(CHECKER)).GetSPVersion(), CHECKER);
    const before = bridgeProcesses(config.bridge).length;
    const closed = Date.now();
    await page.close();
    const gone = await waitUntil(() => bridgeProcesses(config.bridge).length === 0, 10000);
    return { ready, before, gone, milliseconds: Date.now() - closed };
  },

  // A silent upload started through the upload launcher, polled until the program has ended.
  // Arguments: AUTH-URL UPLOAD-URL TOKEN FILE METADATA.
  async upload({ context, allowed }) {
    const { page, ready } = await openBankPage(context, allowed);
    if (!ready) return { ready };
    const [auth, upload, token, file, metadata] = args;
    const seen = await page.evaluate(
      async ({ UPLOAD_LAUNCHER, auth, upload, token, file, metadata }) => {
        const launcher = await qorda.create(UPLOAD_LAUNCHER);
        const seen = { metadata: await launcher.SetMetaData(file, metadata), statuses: [] };
        await launcher.SetPostAction(1);
        seen.start = await launcher.StartUploadSSOSilent(auth, upload, token, 'EN');
        // As a bank page polls: 0 or below once the program has ended; an early 0 is only
        // trusted after a few seconds (the program takes its mutex a moment after the start).
        let last = null;
        let running = false;
        for (let poll = 0; seen.start === 0 && poll < 1200; ++poll) {
          const status = await launcher.GetStatus();
          if (status !== last) seen.statuses.push(status);
          last = status;
          if (status > 0) running = true;
          if (status < 0 || (status === 0 && (running || poll >= 60))) break;
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        return seen;
      },
      { UPLOAD_LAUNCHER, auth, upload, token, file, metadata },
    );
    return { ready, ...seen };
  },

  // The round trip of a small method call against an echo of the same channel, alternated.
  // Argument: the number of calls of each.
  async bench({ context, allowed }) {
    const { page, ready } = await openBankPage(context, allowed);
    if (!ready) return { ready };
    const calls = Number(args[0] || 1000);
    return page.evaluate(
      async ({ CHECKER, calls }) => {
        const checker = await qorda.create(CHECKER);
        const method = [];
        const echo = [];
        for (let i = 0; i < 50; ++i) {
          await checker.GetSPVersion();
          await qorda.echo(i);
        }
        for (let i = 0; i < calls; ++i) {
          let start = performance.now();
          await checker.GetSPVersion();
          method.push(performance.now() - start);
          start = performance.now();
          await qorda.echo(i);
          echo.push(performance.now() - start);
        }
        const median = (values) => {
          const sorted = [...values].sort((a, b) => a - b);
          const middle = sorted.length >> 1;
          return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
        };
        return {
          ready: true,
          calls,
          isolated: self.crossOriginIsolated,
          methodMedianMs: median(method),
          echoMedianMs: median(echo),
        };
      },
      { CHECKER, calls },
    );
  },

  // A page of the pages folder (argument: its name) that reports through #log and
  // document.body.dataset.state ("done" or "failed"); waits up to the second argument in seconds.
  async page({ context, allowed }) {
    const page = await context.newPage();
    page.on('console', (message) => console.log('page: ' + message.text()));
    await page.goto(new URL(args[0], allowed).href);
    const limit = Number(args[1] || 120) * 1000;
    await page
      .waitForFunction(() => ['done', 'failed'].includes(document.body.dataset.state), null, { timeout: limit })
      .catch(() => {});
    return page.evaluate(() => ({
      state: document.body.dataset.state || 'unfinished',
      log: document.getElementById('log') ? document.getElementById('log').textContent : '',
    }));
  },
};

async function main() {
  const scenario = scenarios[scenarioName];
  if (!scenario) throw new Error(`no scenario "${scenarioName}"; known: ${Object.keys(scenarios).join(', ')}`);
  const server = await startPageServer({ ...config, isolated: scenarioName === 'bench' });
  const port = server.address().port;
  let context;
  try {
    context = await startBrowser(config);
    const result = await scenario({
      context,
      allowed: `https://localhost:${port}/`,
      foreign: `https://127.0.0.1:${port}/`,
    });
    console.log('RESULT ' + JSON.stringify(result));
  } finally {
    if (context) await context.close().catch(() => {});
    server.close();
  }
}

// Nothing may outlive its bound: a stuck browser ends the run.
const limit = setTimeout(() => {
  console.error(`run.mjs: "${scenarioName}" did not end within ${config.limitSeconds || 150} s`);
  process.exit(1);
}, (config.limitSeconds || 150) * 1000);
limit.unref();

main().then(
  () => process.exit(0),
  (error) => {
    console.error('run.mjs: ' + (error && error.stack ? error.stack : error));
    process.exit(1);
  },
);
