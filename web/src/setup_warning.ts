// What the chosen typo level still lacks, and the word-prediction switch's
// tooltip, both read from the settings and the local model server's status.
import { type AppSettings, HIGH_MODEL, MEDIUM_MODEL } from './settings';
import { texts } from './texts';

export interface LocalModelStatus {
  installed: boolean;
  running: boolean;
  models: string[];
  error: string | null;
}

// The server lists a model under its own name or with ":latest" after it.
export function isModelInstalled(status: LocalModelStatus | null, model: string): boolean {
  return (status?.models ?? []).some((name) => name === model || name === `${model}:latest`);
}

export function setupWarning(settings: AppSettings, status: LocalModelStatus | null, geminiKeyConfigured: boolean): string | null {
  const mode = settings.ai_mode;
  if (mode === 'gemini_api') return geminiKeyConfigured ? null : texts.setupWarning.noGeminiKey;
  if (mode !== 'ollama_fast' && mode !== 'ollama_smart') return null;
  if (status === null) return null;
  if (!status.running) return texts.setupWarning.ollamaNotRunning;
  const model = mode === 'ollama_fast' ? MEDIUM_MODEL : HIGH_MODEL;
  return isModelInstalled(status, model) ? null : texts.setupWarning.modelMissing;
}

const OCTET = /^[0-9]{1,3}$/;

// Phrase prediction keeps the text on this machine, so it runs only against
// a model server on the loopback interface.
export function isLocalAddress(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url.trim());
  } catch {
    return false;
  }
  if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') return false;
  const host = parsed.hostname;
  if (host === 'localhost' || host === '[::1]') return true;
  const parts = host.split('.');
  return (
    parts.length === 4 && parts[0] === '127' && parts.slice(1).every((part) => OCTET.test(part) && Number(part) <= 255)
  );
}

export function autoTooltip(settings: AppSettings): string {
  if (!settings.auto_fix_on_space) return texts.composer.autoOff;
  return settings.ai_mode === 'gemini_api' ? texts.composer.autoOnMax : texts.composer.autoOn;
}

export function predictionTooltip(settings: AppSettings): string {
  if (!settings.ghost_text_enabled) return texts.composer.predictionOff;
  if (settings.ai_mode === 'offline_only') return texts.composer.predictionOffline;
  return isLocalAddress(settings.ollama_url) ? texts.composer.predictionLocalAi : texts.composer.predictionNotLocal;
}
