// The native side of the program as the pages see it, shared by every page
// of a session: commands with the answers the application gives, events to
// all pages or one window's, and the shell's built-in operations. It speaks
// the shell's own message format, so the pages run the shell's real bridge.
import type { Page } from 'playwright-core';
import { DEFAULT_SETTINGS, HIGH_MODEL, MEDIUM_MODEL } from '../../src/settings';
import { DEFAULT_SHORTCUTS } from '../../src/shortcuts';

export interface Call {
  label: string;
  name: string;
  args: Record<string, any>;
}

type Handler = (args: Record<string, any>, label: string) => unknown;

// The native side holds the same defaults as the page.
const NATIVE_DEFAULTS: Record<string, unknown> = DEFAULT_SETTINGS;

export class FakeNative {
  settings: Record<string, unknown> = { ...NATIVE_DEFAULTS };
  keymapVisible = false;
  keymapOpacity = 0.82;
  // The windows' place and size as the shell reports them, in physical pixels.
  windowGeometry = { scale: 1, x: 0, y: 0, width: 760, height: 252 };
  readonly calls: Call[] = [];
  readonly operations: Call[] = [];
  private readonly pages: { page: Page; label: string }[] = [];
  private readonly failures = new Map<string, string>();
  private readonly answers = new Map<string, Handler>();

  constructor() {
    this.answers.set('get_settings', () => this.settings);
    this.answers.set('update_settings', ({ settings }) => {
      // A missing key takes its default; Medium and High force their model.
      const stored: Record<string, unknown> = { ...NATIVE_DEFAULTS };
      for (const key of Object.keys(NATIVE_DEFAULTS)) if (settings && key in settings) stored[key] = settings[key];
      if (stored.ai_mode === 'ollama_fast') stored.ollama_model = MEDIUM_MODEL;
      if (stored.ai_mode === 'ollama_smart') stored.ollama_model = HIGH_MODEL;
      this.settings = stored;
      this.emit('settings-updated', stored);
      return stored;
    });
    this.answers.set('get_gemini_key_status', () => ({ configured: false, hint: null }));
    this.answers.set('save_gemini_api_key', () => null);
    this.answers.set('get_shortcuts', () => DEFAULT_SHORTCUTS);
    this.answers.set('get_shortcut_failures', () => []);
    this.answers.set('set_shortcut_capture', () => null);
    this.answers.set('get_keymap_state', () => this.keymapState());
    this.answers.set('toggle_keymap', () => {
      this.keymapVisible = !this.keymapVisible;
      this.emit('keymap-state', this.keymapState());
      return this.keymapVisible;
    });
    // Kept as a whole percentage between 20 and 100.
    this.answers.set('set_keymap_opacity', ({ opacity }) => {
      this.keymapOpacity = Math.round(Math.min(1, Math.max(0.2, opacity)) * 100) / 100;
      this.emit('keymap-state', this.keymapState());
      return this.keymapOpacity;
    });
    this.answers.set('keymap_type', () => null);
    for (const name of ['suggest_measured', 'show_main_window', 'quit_app']) this.answers.set(name, () => null);
  }

  keymapState(shifted = false): { visible: boolean; shifted: boolean; opacity: number } {
    return { visible: this.keymapVisible, shifted, opacity: this.keymapOpacity };
  }

  // The shell's notification that a window was moved or resized.
  async windowEvent(label: string, kind: 'moved' | 'resized', payload: unknown): Promise<void> {
    await Promise.all(
      this.pages
        .filter((entry) => entry.label === label)
        .map(({ page }) => page.evaluate(([k, p]) => (window as any).__quillora_window_event(k, p), [kind, payload] as const)),
    );
  }

  // The command fails with this error text until answer() gives it a handler.
  fail(name: string, error: string): void {
    this.failures.set(name, error);
  }

  answer(name: string, handler: Handler): void {
    this.failures.delete(name);
    this.answers.set(name, handler);
  }

  callsOf(name: string, label?: string): Call[] {
    return this.calls.filter((call) => call.name === name && (label === undefined || call.label === label));
  }

  // Sends an event to every page, or to the pages of one window.
  async emit(event: string, payload: unknown, label?: string): Promise<void> {
    await Promise.all(
      this.pages
        .filter((entry) => label === undefined || entry.label === label)
        .map(({ page }) =>
          page
            .evaluate(([name, data]) => (window as any).__quillora_event?.(name, data), [event, payload] as const)
            .catch(() => undefined),
        ),
    );
  }

  addPage(page: Page, label: string): void {
    this.pages.push({ page, label });
  }

  // A message of a page's bridge, answered as the shell answers: a JSON
  // envelope {ok, value} or {ok, error}.
  async receive(label: string, text: string): Promise<string> {
    const message = JSON.parse(text);
    const args = message.args ?? {};
    try {
      if (message.kind === 'command') {
        this.calls.push({ label, name: message.name, args });
        const failure = this.failures.get(message.name);
        if (failure !== undefined) throw failure;
        const handler = this.answers.get(message.name);
        if (!handler) throw `Command ${message.name} not found`;
        return JSON.stringify({ ok: true, value: (await handler(args, label)) ?? null });
      }
      this.operations.push({ label, name: message.op, args });
      if (message.op === 'event.emit') await this.emit(args.event, args.payload ?? null);
      const { scale, x, y, width, height } = this.windowGeometry;
      if (message.op === 'window.scale_factor') return JSON.stringify({ ok: true, value: scale });
      if (message.op === 'window.outer_position') return JSON.stringify({ ok: true, value: { x, y } });
      if (message.op === 'window.inner_size') return JSON.stringify({ ok: true, value: { width, height } });
      return JSON.stringify({ ok: true, value: null });
    } catch (error) {
      return JSON.stringify({ ok: false, error });
    }
  }
}
