// The local model server as the main window knows it for the life of the
// page (the composer's setup warning reads it too): its last status, whether
// a status request runs, and the model being pulled with its progress.
import { useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../../bridge';
import { useNativeEvent } from '../../hooks';
import type { LocalModelStatus } from '../../setup_warning';
import { texts } from '../../texts';

export interface PullProgress {
  model: string;
  status: string;
  completed: number;
  total: number;
  percent: number;
  done: boolean;
}

export const PULL_PROGRESS = 'ollama-pull-progress';
// A started server takes a moment before it answers.
export const REFRESH_AFTER_START_MS = 1200;

// `url` gives the settings' server address at the moment of each call.
export function useLocalModel(url: () => string, showError: (text: string | null) => void) {
  const [status, setStatus] = useState<LocalModelStatus | null>(null);
  const [checking, setChecking] = useState(false);
  const [pullProgress, setPullProgress] = useState<PullProgress | null>(null);
  const [downloading, setDownloading] = useState<string | null>(null);
  // Requests can overlap (a poll and the refresh button): checking lasts until the last one ends.
  const runningChecks = useRef(0);

  const refresh = async () => {
    runningChecks.current += 1;
    setChecking(true);
    try {
      setStatus(await invoke<LocalModelStatus>('check_ollama_status', { url: url() }));
    } catch (failure) {
      setStatus({ installed: false, running: false, models: [], error: errorText(failure) });
    } finally {
      runningChecks.current -= 1;
      setChecking(runningChecks.current > 0);
    }
  };

  useNativeEvent<PullProgress>(PULL_PROGRESS, (progress) => {
    setPullProgress(progress);
    // It can end before the command answers.
    if (progress?.done) setDownloading(null);
  });

  const download = async (model: string) => {
    showError(null);
    setDownloading(model);
    setPullProgress({ model, status: texts.localModel.pullStarting, completed: 0, total: 0, percent: 0, done: false });
    try {
      await invoke('pull_ollama_model', { url: url(), model });
      void refresh();
    } catch (failure) {
      showError(errorText(failure));
    } finally {
      setDownloading(null);
      setPullProgress(null);
    }
  };

  const remove = async (model: string) => {
    showError(null);
    try {
      await invoke('delete_ollama_model', { url: url(), model });
      void refresh();
    } catch (failure) {
      showError(errorText(failure));
    }
  };

  const startServer = async () => {
    showError(null);
    try {
      await invoke('start_ollama');
      setTimeout(() => void refresh(), REFRESH_AFTER_START_MS);
    } catch (failure) {
      showError(errorText(failure));
    }
  };

  return { status, checking, pullProgress, downloading, refresh, download, remove, startServer };
}

export type LocalModel = ReturnType<typeof useLocalModel>;
