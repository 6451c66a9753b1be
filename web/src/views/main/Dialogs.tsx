// The main window's two dialogs: the consent the Max shortcut asks for before
// its first use, and the credits.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../../bridge';
import { Backdrop } from '../../controls/Backdrop';
import { CheckIcon } from '../../controls/icons';
import { texts } from '../../texts';
import { CrossIcon, SparklesIcon } from './icons';

// Drawn only while open, so every opening starts at the first view.
export function ConsentDialog(props: { geminiKeyConfigured: boolean; onClose: () => void; onEnterKey: () => void }) {
  const [granted, setGranted] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const grantButton = useRef<HTMLButtonElement>(null);
  const close = useRef(props.onClose);
  close.current = props.onClose;
  useLayoutEffect(() => {
    grantButton.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  const grant = () => {
    invoke('grant_high_shortcut_consent').then(
      () => setGranted(true),
      (error) => setFailure(errorText(error)),
    );
  };
  const words = texts.consent;
  return (
    <Backdrop tint="light" onOutside={props.onClose}>
      <div class="qz-dialog qz-consent" role="dialog" aria-modal="true" aria-labelledby="qz-consent-title">
        {!granted ? (
          <>
            <h2 id="qz-consent-title" class="qz-dialog-title">
              <SparklesIcon />
              {words.title}
            </h2>
            <p class="qz-dialog-text">
              {words.bodyStart}
              <strong class="qz-dialog-strong">{words.bodyStrong}</strong> {words.bodyEnd}
            </p>
            <ul class="qz-dialog-points">
              {words.points.map((point) => (
                <li key={point}>{point}</li>
              ))}
            </ul>
            {failure !== null && <p class="qz-dialog-failure">{failure}</p>}
            <div class="qz-dialog-buttons">
              <button type="button" class="qz-button-outline" onClick={props.onClose}>
                {words.cancel}
              </button>
              <button ref={grantButton} type="button" class="qz-button-dark" onClick={grant}>
                {words.grant}
              </button>
            </div>
          </>
        ) : (
          <>
            <h2 id="qz-consent-title" class="qz-dialog-title">
              <span class="qz-text-blue">
                <CheckIcon />
              </span>
              {words.grantedTitle}
            </h2>
            <p class="qz-dialog-text">{words.grantedBody}</p>
            {!props.geminiKeyConfigured && <p class="qz-dialog-warning">{words.noKey}</p>}
            <div class="qz-dialog-buttons">
              {!props.geminiKeyConfigured && (
                <button type="button" class="qz-button-outline" onClick={props.onEnterKey}>
                  {words.enterKey}
                </button>
              )}
              <button type="button" class="qz-button-dark" onClick={props.onClose}>
                {words.ok}
              </button>
            </div>
          </>
        )}
      </div>
    </Backdrop>
  );
}

// Closes on the backdrop and its own button only: Escape leaves it open.
export function CreditsDialog({ onClose }: { onClose: () => void }) {
  const words = texts.credits;
  return (
    <Backdrop tint="dark" onOutside={onClose}>
      <div class="qz-dialog qz-credits" role="dialog" aria-modal="true" aria-labelledby="qz-credits-title">
        <div class="qz-credits-head">
          <div>
            <h2 id="qz-credits-title" class="qz-dialog-title">
              {words.title}
            </h2>
            <p class="qz-credits-subtitle">{words.subtitle}</p>
          </div>
          <button type="button" class="qz-credits-close" aria-label={words.close} onClick={onClose}>
            <CrossIcon />
          </button>
        </div>
        <ul class="qz-credits-list">
          {words.rows.map((row) => (
            <li key={row.name} class="qz-credits-row">
              <div class="qz-credits-line">
                <span class="qz-credits-name">{row.name}</span>
                <span class="qz-credits-licence">{row.licence}</span>
              </div>
              <div class="qz-credits-note">{row.note}</div>
            </li>
          ))}
        </ul>
      </div>
    </Backdrop>
  );
}
