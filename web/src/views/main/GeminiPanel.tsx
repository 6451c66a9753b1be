// The AI tab's panel for the Max level: the user's Gemini key (set up,
// tested, changed, removed) and the model. The key is a secret: it stays in
// a password field until the user asks to see it, goes to the native side
// only with the test, and is never written to the console or storage.
import { useState } from 'preact/hooks';
import { errorText, invoke, openUrl } from '../../bridge';
import type { SettingsStore } from '../../settings_store';
import { texts } from '../../texts';
import { ExternalIcon, EyeIcon, EyeOffIcon } from './icons';

const KEY_PAGE = 'https://aistudio.google.com/app/apikey';
const SMART_MODEL = 'gemini-3.8-flash';

const words = texts.gemini;

interface Message {
  success: boolean;
  text: string;
}

export function GeminiPanel({ store }: { store: SettingsStore }) {
  const [changing, setChanging] = useState(false);
  const [keyInput, setKeyInput] = useState('');
  const [revealed, setRevealed] = useState(false);
  const [testing, setTesting] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const configured = store.geminiKey.configured;

  // `apiKey` null tests the stored key; a typed one goes as typed (the
  // native side trims it) and is stored once it works.
  const test = async (apiKey: string | null) => {
    setTesting(true);
    setMessage(null);
    try {
      const answer = await invoke<unknown>('test_gemini_api', { apiKey, model: store.settings.gemini_model });
      setMessage({
        success: true,
        text: words.successStart + words.sample + words.successMiddle + String(answer) + words.successEnd,
      });
      setKeyInput('');
      setChanging(false);
      void store.refreshGeminiKey();
    } catch (failure) {
      setMessage({ success: false, text: errorText(failure) });
    } finally {
      setTesting(false);
    }
  };

  const clear = async () => {
    try {
      await invoke('clear_gemini_api_key');
      setMessage(null);
      setChanging(false);
      void store.refreshGeminiKey();
    } catch (failure) {
      setMessage({ success: false, text: errorText(failure) });
    }
  };

  return (
    <div class="qz-gemini">
      {changing || !configured ? (
        <div class="qz-gemini-setup">
          <ol class="qz-gemini-steps">
            {words.steps.map((step, i) => (
              <li key={i} class="qz-gemini-step">
                <span>
                  <b class="qz-gemini-step-number">{`${i + 1}.`}</b>
                  {step.start}
                  {step.strong && <b>{step.strong}</b>}
                  {step.end}
                </span>
                {i === 0 && (
                  <button
                    type="button"
                    class="qz-dark-pill qz-gemini-get-key"
                    onClick={() => openUrl(KEY_PAGE).catch(() => undefined)}
                  >
                    {words.getKey}
                    <ExternalIcon />
                  </button>
                )}
              </li>
            ))}
          </ol>
          <div class="qz-gemini-key-line">
            <span class="qz-gemini-key-field">
              <input
                class="qz-gemini-key"
                // The typings tie `type` to a fixed set of attributes; both values take the same ones here.
                type={(revealed ? 'text' : 'password') as 'text'}
                autocomplete="off"
                spellcheck={false}
                placeholder={words.keyPlaceholder}
                value={keyInput}
                onInput={(event) => {
                  setKeyInput(event.currentTarget.value);
                  setMessage(null);
                }}
              />
              <button
                type="button"
                class="qz-gemini-eye"
                title={words.reveal}
                aria-label={words.reveal}
                aria-pressed={revealed}
                onClick={() => setRevealed(!revealed)}
              >
                {revealed ? <EyeOffIcon /> : <EyeIcon />}
              </button>
            </span>
            <button
              type="button"
              class="qz-button-dark qz-button-small"
              disabled={testing || keyInput.trim() === ''}
              onClick={() => void test(keyInput)}
            >
              {testing ? words.testing : words.test}
            </button>
            {configured && (
              <button
                type="button"
                class="qz-button-outline qz-button-small"
                onClick={() => {
                  setChanging(false);
                  setKeyInput('');
                  setMessage(null);
                }}
              >
                {words.cancel}
              </button>
            )}
          </div>
        </div>
      ) : (
        <div class="qz-gemini-ready">
          <div class="qz-gemini-ready-text">
            <div class="qz-gemini-ready-title">
              <span class="qz-green-dot" />
              {words.ready}
            </div>
            <div class="qz-gemini-ready-model">
              {store.settings.gemini_model + (store.geminiKey.hint ? words.hintPrefix + store.geminiKey.hint : '')}
            </div>
          </div>
          <div class="qz-gemini-ready-buttons">
            <button type="button" class="qz-small-button" disabled={testing} onClick={() => void test(null)}>
              {testing ? words.testingStored : words.testStored}
            </button>
            <button type="button" class="qz-small-button" onClick={() => setChanging(true)}>
              {words.change}
            </button>
            <button type="button" class="qz-small-button qz-small-button-rose" onClick={() => void clear()}>
              {words.clear}
            </button>
          </div>
        </div>
      )}
      <select
        class="qz-gemini-model"
        aria-label={words.model}
        value={store.settings.gemini_model}
        onChange={(event) => void store.updateSettings({ gemini_model: event.currentTarget.value })}
      >
        {words.models.map((choice) => (
          <option key={choice.value} value={choice.value}>
            {choice.label}
          </option>
        ))}
      </select>
      {store.settings.gemini_model === SMART_MODEL && <div class="qz-gemini-model-note">{words.smartModelNote}</div>}
      {message && (
        <div class={message.success ? 'qz-gemini-message' : 'qz-gemini-message qz-gemini-message-failure'}>
          {message.text}
        </div>
      )}
      <p class="qz-gemini-privacy">{words.privacy}</p>
    </div>
  );
}
