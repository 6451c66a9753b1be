// The Max level sends text to Google, so a change to it waits for the user's
// word in this warning; every other change of level applies at once.
import { createPortal } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { AiMode, AppSettings } from '../settings';
import { texts } from '../texts';
import { Backdrop } from './Backdrop';
import { CloudUploadIcon } from './icons';

export function useMaxWarning(
  currentMode: AiMode,
  updateSettings: (changes: Partial<AppSettings>) => unknown,
  compact: boolean,
) {
  const [open, setOpen] = useState(false);
  const chooseMode = (mode: AiMode) => {
    if (mode === 'gemini_api' && currentMode !== 'gemini_api') {
      setOpen(true);
    } else {
      updateSettings({ ai_mode: mode });
    }
  };
  // Drawn in the page's body, so that no box the control sits in (and its
  // stacking order) can put anything over the dialog and its backdrop.
  const dialog = open
    ? createPortal(
        <MaxWarningDialog
          compact={compact}
          onCancel={() => setOpen(false)}
          onConfirm={() => {
            setOpen(false);
            updateSettings({ ai_mode: 'gemini_api' });
          }}
        />,
        document.body,
      )
    : null;
  return { chooseMode, dialog };
}

function MaxWarningDialog({
  compact,
  onCancel,
  onConfirm,
}: {
  compact: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const cancel = useRef<HTMLButtonElement>(null);
  // Ready as soon as the dialog is drawn, so an early Escape is not lost.
  useLayoutEffect(() => {
    cancel.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onCancel();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  const words = texts.maxWarning;
  return (
    <Backdrop tint="light" onOutside={onCancel}>
      <div
        class={compact ? 'qz-max-warning qz-max-warning-compact' : 'qz-max-warning'}
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="qz-max-warning-title"
        aria-describedby="qz-max-warning-body"
      >
        <h2 id="qz-max-warning-title" class="qz-max-warning-title">
          <span class="qz-max-warning-icon">
            <CloudUploadIcon />
          </span>
          {words.title}
        </h2>
        <p id="qz-max-warning-body" class="qz-max-warning-body">
          {words.body}
        </p>
        {!compact && (
          <ul class="qz-max-warning-points">
            {words.bullets.map((point) => (
              <li key={point}>{point}</li>
            ))}
          </ul>
        )}
        <div class="qz-max-warning-buttons">
          <button ref={cancel} type="button" class="qz-button-outline" onClick={onCancel}>
            {words.cancel}
          </button>
          <button type="button" class="qz-button-danger" onClick={onConfirm}>
            {words.confirm}
          </button>
        </div>
      </div>
    </Backdrop>
  );
}
