// The banners above the composer: the missing Accessibility permission, a
// desktop without a tray, an update on offer or being installed, and the
// last error.
import { useLayoutEffect, useState } from 'preact/hooks';
import { errorText, invoke } from '../../bridge';
import { AlertCircleIcon } from '../../controls/icons';
import { useNativeEvent } from '../../hooks';
import { texts } from '../../texts';
import { CrossIcon, DownloadIcon, LoaderIcon, ShieldAlertIcon } from './icons';

const words = texts.banners;

// `note`: the desktop's own way to turn the typing help on, in place of the
// Accessibility settings (which then are no help).
export function AccessibilityBanner({
  note,
  onOpenSettings,
  onCheck,
}: {
  note: string | null;
  onOpenSettings: () => void;
  onCheck: () => void;
}) {
  return (
    <div class="qz-banner qz-banner-amber" role="status">
      <ShieldAlertIcon />
      <span class="qz-banner-text">{note ?? words.accessibility}</span>
      <span class="qz-banner-buttons">
        {note === null && (
          <button type="button" class="qz-banner-pill qz-banner-pill-amber" onClick={onOpenSettings}>
            {words.openSettings}
          </button>
        )}
        <button type="button" class="qz-banner-pill qz-banner-pill-amber-outline" onClick={onCheck}>
          {words.recheck}
        </button>
      </span>
    </div>
  );
}

// Without a tray the quick panel and the tray menu are out of reach: the
// window comes back by starting the program again, and quitting is here.
export function NoTrayBanner({ onQuit, onClose }: { onQuit: () => void; onClose: () => void }) {
  return (
    <div class="qz-banner qz-banner-grey qz-no-tray-banner" role="status">
      <AlertCircleIcon />
      <span class="qz-banner-text">{words.noTray}</span>
      <span class="qz-banner-buttons">
        <button type="button" class="qz-banner-text-button" onClick={onQuit}>
          {words.quit}
        </button>
        <button type="button" class="qz-banner-close" aria-label={words.close} onClick={onClose}>
          <CrossIcon />
        </button>
      </span>
    </div>
  );
}

export interface UpdateInfo {
  version: string;
  current_version: string;
  notes?: string | null;
}

type UpdateState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'latest' }
  | { kind: 'error'; message: string }
  | { kind: 'available'; info: UpdateInfo }
  | { kind: 'installing'; info: UpdateInfo; percent: number | null };

export const LATEST_NOTE_MS = 3000;

export function UpdateBanner() {
  const [state, setState] = useState<UpdateState>({ kind: 'idle' });

  useNativeEvent<UpdateInfo>('update-available', (info) =>
    setState((now) => (now.kind === 'installing' ? now : { kind: 'available', info })),
  );
  useNativeEvent<number>('update-progress', (percent) =>
    setState((now) => (now.kind === 'installing' ? { ...now, percent } : now)),
  );
  useNativeEvent<unknown>('update-check-requested', () => {
    setState({ kind: 'checking' });
    invoke<UpdateInfo | null>('check_for_update').then(
      (info) => setState(info ? { kind: 'available', info } : { kind: 'latest' }),
      (failure) => setState({ kind: 'error', message: words.checkFailed + errorText(failure) }),
    );
  });
  // Timed from the note's drawing; any change of state drops the timer.
  useLayoutEffect(() => {
    if (state.kind !== 'latest') return;
    const timer = setTimeout(() => setState({ kind: 'idle' }), LATEST_NOTE_MS);
    return () => clearTimeout(timer);
  }, [state]);

  const idle = () => setState({ kind: 'idle' });
  const install = (info: UpdateInfo) => {
    setState({ kind: 'installing', info, percent: null });
    // A successful install restarts the program: there is no answer to wait for.
    invoke('install_update').catch((failure) => setState({ kind: 'error', message: errorText(failure) }));
  };

  switch (state.kind) {
    case 'idle':
      return null;
    case 'checking':
    case 'latest':
      return (
        <div class="qz-banner qz-banner-grey qz-update-banner" role="status">
          {state.kind === 'checking' && <LoaderIcon />}
          <span class="qz-banner-text">{state.kind === 'checking' ? words.checking : words.latest}</span>
        </div>
      );
    case 'error':
      return (
        <div class="qz-banner qz-banner-rose qz-update-banner" role="status">
          <span class="qz-banner-text qz-selectable">{state.message}</span>
          <button type="button" class="qz-banner-close" aria-label={words.close} onClick={idle}>
            <CrossIcon />
          </button>
        </div>
      );
    case 'available':
    case 'installing':
      return (
        <div class="qz-banner qz-banner-blue qz-update-banner" role="status">
          <DownloadIcon />
          <span class="qz-banner-text qz-banner-one-line">
            {words.availableStart +
              state.info.version +
              words.availableMiddle +
              state.info.current_version +
              words.availableEnd}
          </span>
          {state.kind === 'available' ? (
            <span class="qz-banner-buttons">
              <button type="button" class="qz-banner-pill qz-banner-pill-blue" onClick={() => install(state.info)}>
                {words.install}
              </button>
              <button type="button" class="qz-banner-close" aria-label={words.later} onClick={idle}>
                <CrossIcon />
              </button>
            </span>
          ) : (
            <span class="qz-banner-progress">
              <LoaderIcon />
              {state.percent === null ? words.installing : words.downloadingStart + state.percent + words.downloadingEnd}
            </span>
          )}
        </div>
      );
  }
}

export function ErrorBanner({ text, onClose }: { text: string; onClose: () => void }) {
  return (
    <div class="qz-banner qz-banner-rose qz-error-banner" role="alert">
      <AlertCircleIcon />
      <span class="qz-banner-text qz-selectable">{text}</span>
      <button type="button" class="qz-banner-text-button" onClick={onClose}>
        {words.close}
      </button>
    </div>
  );
}
