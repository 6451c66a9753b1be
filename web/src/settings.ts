// The settings as the page holds them, and how a stored copy, an answer of
// `get_settings` or a "settings-updated" payload is read into them.

export type AiMode = 'offline_only' | 'ollama_fast' | 'ollama_smart' | 'gemini_api';

export interface AppSettings {
  ai_mode: AiMode;
  ollama_url: string;
  ollama_model: string;
  ollama_keep_alive: string;
  gemini_model: string;
  auto_fix_on_space: boolean;
  preserve_chat_slang: boolean;
  ghost_text_enabled: boolean;
}

export const MEDIUM_MODEL = 'qwen2.5:1.5b';
export const HIGH_MODEL = 'scb10x/typhoon2.1-gemma3-4b';

export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
  ai_mode: 'offline_only',
  ollama_url: 'http://127.0.0.1:11434',
  ollama_model: MEDIUM_MODEL,
  ollama_keep_alive: '5m',
  gemini_model: 'gemini-3.5-flash-lite',
  auto_fix_on_space: true,
  preserve_chat_slang: false,
  ghost_text_enabled: true,
});

const KNOWN_MODES: readonly string[] = ['offline_only', 'ollama_fast', 'ollama_smart', 'gemini_api'];
const RETIRED_GEMINI_MODELS: readonly string[] = ['gemini-2.5-flash-lite', 'gemini-2.5-flash', 'gemini-3.6-flash'];

// Medium and High each run one model of their own.
export function withForcedModel(settings: AppSettings): AppSettings {
  if (settings.ai_mode === 'ollama_fast') return { ...settings, ollama_model: MEDIUM_MODEL };
  if (settings.ai_mode === 'ollama_smart') return { ...settings, ollama_model: HIGH_MODEL };
  return settings;
}

function modeOf(mode: unknown, model: string): AiMode {
  // An older page knew one local level, "ollama"; its model tells which it was.
  if (mode === 'ollama') return model.includes('typhoon') || model.includes('4b') ? 'ollama_smart' : 'ollama_fast';
  return typeof mode === 'string' && KNOWN_MODES.includes(mode) ? (mode as AiMode) : 'offline_only';
}

const text = (value: unknown): string => (value == null ? '' : String(value));

// Any object in, exactly the eight keys out, in their order.
export function normalizeSettings(given: unknown): AppSettings {
  const laid: Record<string, unknown> = { ...DEFAULT_SETTINGS };
  if (given && typeof given === 'object') Object.assign(laid, given);
  const model = text(laid.ollama_model) || MEDIUM_MODEL;
  const geminiModel = text(laid.gemini_model);
  return withForcedModel({
    ai_mode: modeOf(laid.ai_mode, model),
    ollama_url: text(laid.ollama_url),
    ollama_model: model,
    ollama_keep_alive: text(laid.ollama_keep_alive),
    gemini_model: RETIRED_GEMINI_MODELS.includes(geminiModel) ? DEFAULT_SETTINGS.gemini_model : geminiModel,
    auto_fix_on_space: Boolean(laid.auto_fix_on_space),
    preserve_chat_slang: Boolean(laid.preserve_chat_slang),
    ghost_text_enabled: Boolean(laid.ghost_text_enabled),
  });
}

export interface StoredCopy {
  settings: AppSettings;
  // A Gemini key an older page kept inside the settings, to hand to the native side.
  oldGeminiKey: string | null;
  stored: boolean;
}

export function readStoredCopy(storedText: string | null): StoredCopy {
  const nothing: StoredCopy = { settings: { ...DEFAULT_SETTINGS }, oldGeminiKey: null, stored: false };
  if (!storedText) return nothing;
  try {
    const parsed: unknown = JSON.parse(storedText);
    const key = parsed && typeof parsed === 'object' ? (parsed as Record<string, unknown>).gemini_api_key : undefined;
    const trimmed = typeof key === 'string' ? key.trim() : '';
    return { settings: normalizeSettings(parsed), oldGeminiKey: trimmed || null, stored: true };
  } catch {
    return nothing;
  }
}
