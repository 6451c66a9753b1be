// The tab "คำที่จำไว้": the user's remembered typos, with a form to add a
// pair and a bin button on each row. The list is the native side's answer.
import { useState } from 'preact/hooks';
import { texts } from '../../texts';
import { BinIcon, PlusIcon } from './icons';
import type { MainWindowState } from './main_window_state';

const words = texts.rememberedWords;

export function RememberedWordsTab({ state }: { state: MainWindowState }) {
  const [wrong, setWrong] = useState('');
  const [fixed, setFixed] = useState('');
  const complete = wrong.trim() !== '' && fixed.trim() !== '';
  // Sent as typed: the native side trims and judges the pair.
  const add = async () => {
    if (await state.addRememberedWord(wrong, fixed)) {
      setWrong('');
      setFixed('');
    }
  };
  return (
    <div class="qz-tab-panel qz-memory-tab" role="tabpanel">
      <div class="qz-memory-add">
        <input
          class="qz-memory-field"
          placeholder={words.wrongPlaceholder}
          value={wrong}
          onInput={(event) => setWrong(event.currentTarget.value)}
        />
        <span class="qz-memory-arrow">{words.arrow}</span>
        <input
          class="qz-memory-field"
          placeholder={words.fixedPlaceholder}
          value={fixed}
          onInput={(event) => setFixed(event.currentTarget.value)}
        />
        <button type="button" class="qz-dark-pill" disabled={!complete} onClick={() => void add()}>
          <PlusIcon />
          {words.add}
        </button>
      </div>
      {state.rememberedWords.length === 0 ? (
        <p class="qz-empty-note">{words.empty}</p>
      ) : (
        <ul class="qz-list qz-memory-list">
          {state.rememberedWords.map((word) => (
            <li key={word.wrong} class="qz-memory-row">
              <span class="qz-memory-wrong qz-selectable">{word.wrong}</span>
              <span class="qz-memory-arrow">{words.arrow}</span>
              <span class="qz-memory-fixed qz-selectable">{word.fixed}</span>
              <span class="qz-memory-count">{words.countPrefix + word.count}</span>
              <button
                type="button"
                class="qz-icon-button qz-delete-button"
                aria-label={words.deletePrefix + word.wrong}
                onClick={() => void state.deleteRememberedWord(word.wrong)}
              >
                <BinIcon />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
