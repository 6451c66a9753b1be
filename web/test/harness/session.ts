// A browser session for the web tests: the program's embedded pages served
// on 127.0.0.1 with their security policy, and one fake native side shared by
// every page the session opens. Each session's server listens on a port of
// its own, so its pages have an origin, and a local storage, of their own.
// One headless Chromium (the system's own, never a downloaded one) with a
// fresh profile serves every session of a test file.
import { type ChildProcess, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after } from 'node:test';
import { type BrowserContext, type Page, chromium } from 'playwright-core';
import bridgeHeader from '../../../src/shell/gtk/bridge_script.h';
import { FakeNative } from './fake_native';

// The page side of the shell's bridge, exactly as the shell injects it.
const BRIDGE_SCRIPT = (() => {
  const start = bridgeHeader.indexOf('R"JS(');
  const end = bridgeHeader.indexOf(')JS"');
  if (start < 0 || end < 0) throw new Error('the bridge script is not in its header');
  return bridgeHeader.slice(start + 5, end);
})();

const LABELS: Record<string, string> = { popover: 'popover', keymap: 'keymap', suggest: 'suggest', hud: 'hud', glow: 'glow' };

// Generous: only for waits on real time that nothing can stand in for.
const PATIENCE_MS = 20000;

export async function eventually<T>(probe: () => T | Promise<T>, what: string): Promise<T> {
  const deadline = Date.now() + PATIENCE_MS;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

async function startServer(): Promise<{ server: ChildProcess; base: string }> {
  const program = process.env.QUILLORA_WEB_SERVER;
  if (!program) throw new Error('QUILLORA_WEB_SERVER names no program');
  const server = spawn(program, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise<string>((resolve, reject) => {
    let text = '';
    server.stdout!.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    server.on('exit', (code) => reject(new Error(`the web server ended with ${code}`)));
  });
  return { server, base: `http://127.0.0.1:${port}` };
}

export interface OpenOptions {
  colorScheme?: 'light' | 'dark';
  reducedMotion?: boolean;
  // The page's timers run only when the test moves its clock
  // (page.clock.runFor). The clock belongs to the browser that a test file
  // shares: a file that pauses it must pause it for every page it opens.
  pausedClock?: boolean;
}

// Each paused session starts a day after the previous one's start, so that
// its clock only ever moves forward.
let pausedClockAt: number | null = null;

let browser: Promise<{ context: BrowserContext; profile: string }> | null = null;

function sharedBrowser(): Promise<BrowserContext> {
  browser ??= (async () => {
    const profile = mkdtempSync(join(tmpdir(), 'quillora-web-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
      viewport: { width: 580, height: 660 },
    });
    return { context, profile };
  })();
  return browser.then(({ context }) => context);
}

after(async () => {
  if (!browser) return;
  const { context, profile } = await browser;
  await context.close();
  rmSync(profile, { recursive: true, force: true });
});

export class Session {
  readonly native = new FakeNative();
  readonly consoleLines: string[] = [];
  private readonly pages: Page[] = [];

  private constructor(
    private readonly context: BrowserContext,
    private readonly server: ChildProcess,
    readonly base: string,
  ) {}

  static async start(): Promise<Session> {
    const { server, base } = await startServer();
    return new Session(await sharedBrowser(), server, base);
  }

  // Local storage of the pages' origin, as a previous run left it.
  async seedStorage(items: Record<string, string>): Promise<void> {
    const page = await this.context.newPage();
    await page.goto(`${this.base}/logo.png`);
    await page.evaluate((entries) => {
      localStorage.clear();
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, items);
    await page.close();
  }

  async storage(key: string): Promise<string | null> {
    const page = await this.context.newPage();
    await page.goto(`${this.base}/logo.png`);
    const value = await page.evaluate((k) => localStorage.getItem(k), key);
    await page.close();
    return value;
  }

  // Opens the page as the window of that view loads it (no view: the main window).
  async open(view: string | null, options: OpenOptions = {}): Promise<Page> {
    const label = (view && LABELS[view]) || 'main';
    const page = await this.context.newPage();
    this.pages.push(page);
    await page.emulateMedia({
      colorScheme: options.colorScheme ?? 'light',
      reducedMotion: options.reducedMotion ? 'reduce' : 'no-preference',
    });
    page.on('console', (message) => this.consoleLines.push(`${label}: ${message.text()}`));
    page.on('pageerror', (error) => this.consoleLines.push(`${label}: page error ${error.message}`));
    await page.exposeBinding('__fakeNativePost', (_source, text: string) => this.native.receive(label, text));
    await page.addInitScript(() => {
      (window as any).__cspViolations = [];
      document.addEventListener('securitypolicyviolation', (event) =>
        (window as any).__cspViolations.push(`${event.violatedDirective} ${event.blockedURI}`),
      );
      (window as any).webkit = {
        messageHandlers: { quillora: { postMessage: (text: string) => (window as any).__fakeNativePost(text) } },
      };
    });
    await page.addInitScript(`(${BRIDGE_SCRIPT})(${JSON.stringify(label)});`);
    this.native.addPage(page, label);
    if (options.pausedClock) {
      if (pausedClockAt === null) {
        pausedClockAt = Date.parse('2026-01-01T00:00:00Z');
        await page.clock.install({ time: pausedClockAt });
      }
      pausedClockAt += 24 * 3600 * 1000;
      await page.clock.pauseAt(pausedClockAt);
    }
    await page.goto(view === null ? `${this.base}/index.html` : `${this.base}/index.html?view=${view}`);
    return page;
  }

  async close(): Promise<void> {
    await Promise.all(this.pages.map((page) => page.close()));
    this.server.stdin!.end();
    this.server.kill();
  }
}

// Runs `body` in a fresh session and closes it whatever happens.
export async function inSession(body: (session: Session) => Promise<void>): Promise<void> {
  const session = await Session.start();
  try {
    await body(session);
  } finally {
    await session.close();
  }
}

export async function cspViolations(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as any).__cspViolations as string[]);
}

export type { Page };
