// The AI tab's panel for the Medium and High levels: getting the local model
// server installed and running, then the level's model downloaded.
import { openUrl } from '../../bridge';
import { CheckIcon } from '../../controls/icons';
import { useShownInterval } from '../../hooks';
import { type AiMode, HIGH_MODEL, MEDIUM_MODEL } from '../../settings';
import { isModelInstalled } from '../../setup_warning';
import { texts } from '../../texts';
import { levelOf } from '../../typo_levels';
import { BinIcon, RefreshIcon } from './icons';
import type { LocalModel } from './local_model';

export const STATUS_POLL_MS = 2500;
const SERVER_DOWNLOAD_PAGE = 'https://ollama.com/download';

const words = texts.localModel;

// High shows its own model; every other level the Medium one.
function cardOf(mode: AiMode) {
  return mode === 'ollama_smart'
    ? { model: HIGH_MODEL, level: levelOf('ollama_smart').label, ...words.cards.high }
    : { model: MEDIUM_MODEL, level: levelOf('ollama_fast').label, ...words.cards.medium };
}

export function LocalModelPanel({ mode, localModel }: { mode: AiMode; localModel: LocalModel }) {
  const running = localModel.status?.running === true;
  // Until the server answers, look again now and then: the user is busy
  // installing or starting it. Timed from the panel's drawing.
  useShownInterval(() => void localModel.refresh(), STATUS_POLL_MS, !running);

  const card = cardOf(mode);
  return running ? <ServerRunning card={card} localModel={localModel} /> : <ServerSetup card={card} localModel={localModel} />;
}

type Card = ReturnType<typeof cardOf>;

function ServerSetup({ card, localModel }: { card: Card; localModel: LocalModel }) {
  const installed = localModel.status?.installed === true;
  const current = installed ? 2 : 1;
  return (
    <div class="qz-local-setup">
      <p class="qz-local-intro">
        {words.introStart + card.level + words.introMiddle + ' '}
        <span class="qz-local-server">{words.server}</span>
        {words.introEnd}
      </p>
      <ol class="qz-local-steps">
        {words.steps.map((step, i) => {
          const number = i + 1;
          const state = number < current ? 'done' : number === current ? 'current' : 'later';
          return (
            <li key={step} class={`qz-local-step qz-local-step-${state}`}>
              <span class="qz-local-step-circle">{state === 'done' ? <CheckIcon /> : number}</span>
              <span class="qz-local-step-label">{step}</span>
            </li>
          );
        })}
      </ol>
      <div class="qz-local-action">
        {installed ? (
          <button type="button" class="qz-button-dark qz-button-small" onClick={() => void localModel.startServer()}>
            {words.start}
          </button>
        ) : (
          <button
            type="button"
            class="qz-button-dark qz-button-small"
            onClick={() => openUrl(SERVER_DOWNLOAD_PAGE).catch(() => undefined)}
          >
            {words.getServer}
          </button>
        )}
        <span class="qz-local-wait">
          {installed && <span class="qz-local-wait-dot" />}
          {installed ? words.waiting : words.afterInstall}
        </span>
      </div>
    </div>
  );
}

function ServerRunning({ card, localModel }: { card: Card; localModel: LocalModel }) {
  const installed = isModelInstalled(localModel.status, card.model);
  const pulling = localModel.downloading === card.model;
  const progress = pulling ? localModel.pullProgress : null;
  const percent = Math.round(progress?.percent ?? 0);
  return (
    <div class="qz-local-running">
      <div class="qz-local-server-line">
        <span class="qz-local-running-text">
          <span class="qz-green-dot" />
          {words.running}
        </span>
        <button
          type="button"
          class={localModel.checking ? 'qz-icon-button qz-refresh-checking' : 'qz-icon-button'}
          title={words.recheck}
          aria-label={words.recheck}
          disabled={localModel.checking}
          onClick={() => void localModel.refresh()}
        >
          <RefreshIcon />
        </button>
      </div>
      <div class="qz-model-card">
        <div class="qz-model-card-line">
          <div class="qz-model-card-text">
            <div class="qz-model-card-title">{card.title}</div>
            <div class="qz-model-card-details">
              {card.note + words.detailsSeparator + card.disk + words.memoryPrefix + card.memory}
            </div>
          </div>
          {installed ? (
            <div class="qz-model-card-actions">
              <span class="qz-model-ready">
                <CheckIcon />
                {words.ready}
              </span>
              <button
                type="button"
                class="qz-icon-button qz-delete-button"
                title={words.deleteTooltip}
                aria-label={words.deletePrefix + card.title}
                onClick={() => void localModel.remove(card.model)}
              >
                <BinIcon />
              </button>
            </div>
          ) : (
            <button
              type="button"
              class="qz-button-dark qz-button-small qz-model-download"
              disabled={localModel.downloading !== null}
              onClick={() => void localModel.download(card.model)}
            >
              {pulling ? percent + words.percent : words.downloadStart + card.disk + words.downloadEnd}
            </button>
          )}
        </div>
        {progress && (
          <div class="qz-pull">
            <div class="qz-pull-track">
              <div class="qz-pull-fill" style={{ width: `${percent}%` }} />
            </div>
            <div class="qz-pull-status">{progress.status}</div>
          </div>
        )}
      </div>
    </div>
  );
}
