// The tab "ประวัติ": the recent fixes from every source, newest first, each
// with a copy button for its fixed text.
import { texts } from '../../texts';
import { CopyButton } from './Composer';
import { BinIcon } from './icons';
import type { MainWindowState } from './main_window_state';

export function HistoryTab({ state }: { state: MainWindowState }) {
  const words = texts.history;
  return (
    <div class="qz-tab-panel qz-history-tab" role="tabpanel">
      {state.history.length === 0 ? (
        <p class="qz-empty-note">{words.empty}</p>
      ) : (
        <>
          <button type="button" class="qz-history-clear" onClick={state.clearHistory}>
            <BinIcon size={11} />
            {words.clear}
          </button>
          <ul class="qz-list qz-history-list">
            {state.history.map((entry) => (
              <li key={entry.id} class="qz-history-entry">
                <div class="qz-history-head">
                  <span>{entry.engine + texts.composer.resultSeparator + entry.latency_ms + texts.composer.msSuffix}</span>
                  <CopyButton copied={state.copiedId === entry.id} onCopy={() => state.copy(entry.fixed, entry.id)} />
                </div>
                <div class="qz-history-original qz-selectable">{entry.original}</div>
                <div class="qz-history-fixed qz-selectable">{entry.fixed}</div>
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}
