// What the main window holds for its parts for the life of the page, and the
// work it starts once: the Accessibility check and its polling, the lists,
// the local model server's status, the floating keyboard's state, and the
// events that change any of them.
import { useEffect, useState } from 'preact/hooks';
import { errorText, invoke } from '../../bridge';
import { useNativeEvent } from '../../hooks';
import { readKeymapOpacity, writeKeymapOpacity } from '../../keymap_opacity';
import type { SettingsStore } from '../../settings_store';
import { setupWarning } from '../../setup_warning';
import { useCopy } from './copy';
import { useLocalModel } from './local_model';

export type Tab = 'ai' | 'memory' | 'history';

export interface HistoryEntry {
  id: string;
  original: string;
  fixed: string;
  engine: string;
  latency_ms: number;
  timestamp: number;
}

export interface RememberedWord {
  wrong: string;
  fixed: string;
  count: number;
}

interface KeymapState {
  visible: boolean;
  shifted: boolean;
  opacity: number;
}

export const HISTORY_LIMIT = 20;

const ignore = () => undefined;

export function useMainWindowState(store: SettingsStore) {
  const [tab, setTab] = useState<Tab>('ai');
  // True until the first answer, so that no banner flashes while it runs.
  const [accessibilityOk, setAccessibilityOk] = useState(true);
  const [error, showError] = useState<string | null>(null);
  const [history, setHistory] = useState<HistoryEntry[]>([]);
  const [rememberedWords, setRememberedWords] = useState<RememberedWord[]>([]);
  const [keymapVisible, setKeymapVisible] = useState(false);
  const [keymapOpacity, setKeymapOpacity] = useState(readKeymapOpacity);
  const [consentOpen, setConsentOpen] = useState(false);
  const [geminiSetupForced, setGeminiSetupForced] = useState(false);
  const [creditsOpen, setCreditsOpen] = useState(false);
  const { copiedId, copy } = useCopy();
  const localModel = useLocalModel(() => store.settings.ollama_url, showError);

  const checkAccessibility = () => {
    invoke<boolean>('check_accessibility').then((granted) => setAccessibilityOk(granted === true), ignore);
  };
  // Where the Accessibility settings are not the way to turn the typing
  // help on (the input method), what the banner says instead.
  const [typingHelpOffNote, setTypingHelpOffNote] = useState<string | null>(null);
  // Where the desktop has no tray, until the user closes the note.
  const [noTrayNoteShown, setNoTrayNoteShown] = useState(false);
  const reloadRememberedWords = () => {
    invoke<RememberedWord[]>('get_personal_typos').then(setRememberedWords, ignore);
  };

  const changeRememberedWords = async (command: string, args: Record<string, unknown>) => {
    showError(null);
    try {
      setRememberedWords(await invoke<RememberedWord[]>(command, args));
      return true;
    } catch (failure) {
      showError(errorText(failure));
      return false;
    }
  };

  useEffect(() => {
    void localModel.refresh();
    checkAccessibility();
    invoke<string | null>('typing_help_off_note').then((note) => setTypingHelpOffNote(note ?? null), ignore);
    invoke<boolean>('tray_shown').then((shown) => setNoTrayNoteShown(shown === false), ignore);
    reloadRememberedWords();
    invoke<HistoryEntry[]>('get_history').then(setHistory, ignore);
    invoke('set_keymap_opacity', { opacity: keymapOpacity }).catch(ignore);
  }, []);

  // The native side tells when the permission may have changed; until it is
  // there, the window also looks again whenever the user comes back to it.
  useNativeEvent<unknown>('accessibility-changed', (granted) => setAccessibilityOk(granted === true));
  useEffect(() => {
    if (accessibilityOk) return;
    window.addEventListener('focus', checkAccessibility);
    return () => window.removeEventListener('focus', checkAccessibility);
  }, [accessibilityOk]);

  useNativeEvent<HistoryEntry>('fix-completed', (entry) => {
    setHistory((entries) => [entry, ...entries.filter((old) => old.id !== entry.id)].slice(0, HISTORY_LIMIT));
    // A fix at an AI level may have taught the native side new typos.
    reloadRememberedWords();
  });
  useNativeEvent<unknown>('fix-error', (text) => showError(String(text)));
  useNativeEvent<unknown>('high-consent-request', () => setConsentOpen(true));
  useNativeEvent<KeymapState>('keymap-state', (state) => {
    setKeymapVisible(Boolean(state?.visible));
    if (typeof state?.opacity === 'number') setKeymapOpacity(state.opacity);
  });

  return {
    tab,
    setTab,
    accessibilityOk,
    checkAccessibility,
    error,
    showError,
    localModel,
    setupWarning: setupWarning(store.settings, localModel.status, store.geminiKey.configured),
    history,
    clearHistory: () => {
      invoke('clear_history').then(() => setHistory([]), ignore);
    },
    rememberedWords,
    // Both answer the new list; the caller learns whether it came.
    addRememberedWord: (wrong: string, fixed: string): Promise<boolean> =>
      changeRememberedWords('add_personal_typo', { wrong, fixed }),
    deleteRememberedWord: (wrong: string): Promise<boolean> => changeRememberedWords('delete_personal_typo', { wrong }),
    keymapVisible,
    keymapOpacity,
    changeKeymapOpacity: (opacity: number) => {
      setKeymapOpacity(opacity);
      writeKeymapOpacity(opacity);
      invoke('set_keymap_opacity', { opacity }).catch(ignore);
    },
    consentOpen,
    setConsentOpen,
    geminiSetupForced,
    enterGeminiKey: () => {
      setTab('ai');
      setGeminiSetupForced(true);
      setConsentOpen(false);
    },
    creditsOpen,
    setCreditsOpen,
    copiedId,
    copy,
    typingHelpOffNote,
    noTrayNoteShown,
    closeNoTrayNote: () => setNoTrayNoteShown(false),
    quit: () => {
      invoke('quit_app').catch((failure) => showError(errorText(failure)));
    },
    openAccessibilitySettings: () => {
      invoke('open_accessibility_settings').catch((failure) => showError(errorText(failure)));
    },
  };
}

export type MainWindowState = ReturnType<typeof useMainWindowState>;
