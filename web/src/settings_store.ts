// The copy of the settings a settings-holding view (the main window, the
// quick panel) keeps: read from local storage at start, pushed to the native
// side with `update_settings` after every change, and replaced by whatever
// "settings-updated" brings, which is never pushed back.
import { errorText, invoke, listen } from './bridge';
import { type AppSettings, normalizeSettings, readStoredCopy, withForcedModel } from './settings';
import { SETTINGS_KEY, readStored, writeStored } from './storage';

export interface GeminiKeyStatus {
  configured: boolean;
  hint: string | null;
}

export const SETTINGS_UPDATED = 'settings-updated';

export class SettingsStore {
  settings: AppSettings;
  geminiKey: GeminiKeyStatus = { configured: false, hint: null };
  private readonly stored = readStoredCopy(readStored(SETTINGS_KEY));
  // An older page's Gemini key that could not be handed over yet: every
  // store keeps it, so that the next start tries again instead of losing it.
  private unmovedGeminiKey: string | null = null;
  private readonly watchers = new Set<() => void>();

  constructor() {
    this.settings = this.stored.settings;
  }

  // Calls `watcher` after every change of the settings or the key status.
  watch(watcher: () => void): () => void {
    this.watchers.add(watcher);
    return () => this.watchers.delete(watcher);
  }

  // Pushes the stored copy (or, on a first start, the native side's, once
  // adopted) and follows "settings-updated". Gives the function that stops following.
  start(): () => void {
    const stopListening = listen<unknown>(SETTINGS_UPDATED, (payload) => this.adopt(payload));
    if (this.stored.stored) {
      void this.startFromStoredCopy();
    } else {
      // The native side's copies of the Auto and prediction switches stay
      // off until a push, so the adopted settings are pushed back: the view
      // must not show them on while they are off.
      invoke<unknown>('get_settings').then(
        (answer) => {
          this.adopt(answer);
          return this.syncSettings(this.settings);
        },
        () => this.syncSettings(this.settings),
      );
      void this.refreshGeminiKey();
    }
    return stopListening;
  }

  // Shows settings in the view without storing or pushing them.
  setSettings(settings: AppSettings): void {
    this.settings = settings;
    this.changed();
  }

  // The way every control changes a setting: the whole object is stored and pushed.
  updateSettings(changes: Partial<AppSettings>): Promise<void> {
    const next = withForcedModel({ ...this.settings, ...changes });
    this.setSettings(next);
    return this.syncSettings(next);
  }

  async syncSettings(settings: AppSettings): Promise<void> {
    this.keep(settings);
    try {
      await invoke('update_settings', { settings });
    } catch (error) {
      console.error('Failed to update settings:', errorText(error));
    }
  }

  async refreshGeminiKey(): Promise<void> {
    try {
      const status = await invoke<GeminiKeyStatus>('get_gemini_key_status');
      this.geminiKey = { configured: Boolean(status?.configured), hint: status?.hint ?? null };
      this.changed();
    } catch {
      // The previous status stands.
    }
  }

  private async startFromStoredCopy(): Promise<void> {
    let moved = true;
    if (this.stored.oldGeminiKey !== null) {
      try {
        await invoke('save_gemini_api_key', { apiKey: this.stored.oldGeminiKey });
      } catch (error) {
        console.error('Failed to migrate Gemini key:', errorText(error));
        this.unmovedGeminiKey = this.stored.oldGeminiKey;
        moved = false;
      }
    }
    if (moved) {
      await this.syncSettings(this.settings);
    } else {
      // Not stored, so the old key is still there to try at the next start.
      await invoke('update_settings', { settings: this.settings }).catch(() => undefined);
    }
    await this.refreshGeminiKey();
  }

  private adopt(given: unknown): void {
    const settings = normalizeSettings(given);
    this.keep(settings);
    this.setSettings(settings);
  }

  private keep(settings: AppSettings): void {
    const kept = this.unmovedGeminiKey === null ? settings : { ...settings, gemini_api_key: this.unmovedGeminiKey };
    writeStored(SETTINGS_KEY, JSON.stringify(kept));
  }

  private changed(): void {
    for (const watcher of [...this.watchers]) watcher();
  }
}
