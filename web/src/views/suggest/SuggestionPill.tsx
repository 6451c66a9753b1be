// The pill next to the caret with the completion or phrase on offer. It
// measures itself after each change, before it is painted, so that the
// native side can size and place its window.
import { Fragment } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../../bridge';
import { SparkleIcon } from '../../controls/icons';
import { displaySplit } from '../../display_split';
import { acceleratorLabel } from '../../key_caps';
import { useNativeEvent, useThemeFollower } from '../../hooks';
import { texts } from '../../texts';

interface Suggestion {
  seq: number;
  kind: 'word' | 'phrase';
  typed: string;
  insert: string;
  options: string[];
}

export function SuggestionPill() {
  useThemeFollower();
  const [suggestion, setSuggestion] = useState<Suggestion | null>(null);
  const pill = useRef<HTMLDivElement>(null);
  useNativeEvent<Suggestion>('suggest-show', setSuggestion);
  useNativeEvent('suggest-hide', () => setSuggestion(null));

  useLayoutEffect(() => {
    if (!suggestion || !pill.current) return;
    const box = pill.current.getBoundingClientRect();
    invoke('suggest_measured', {
      seq: suggestion.seq,
      width: Math.ceil(box.width),
      height: Math.ceil(box.height),
    }).catch(() => undefined);
  }, [suggestion]);

  if (!suggestion) return null;
  const phrase = suggestion.kind === 'phrase';
  const options = Array.isArray(suggestion.options) ? suggestion.options : [];
  return (
    <div class="qz-suggest-layer">
      <div ref={pill} class={phrase ? 'qz-suggest-pill qz-suggest-phrase' : 'qz-suggest-pill'}>
        {phrase && (
          <span class="qz-suggest-sparkle">
            <SparkleIcon />
          </span>
        )}
        {!phrase && options.length > 1 ? (
          options.map((option, i) => (
            <Fragment key={i}>
              {i > 0 && <span class="qz-suggest-separator" />}
              <SplitText
                typed={suggestion.typed}
                offered={option}
                showGrey
                tone={i === 0 ? 'first' : 'other'}
                wide={false}
              />
              <span class="qz-keycap">{acceleratorLabel(`Cmd+${i + 1}`)}</span>
            </Fragment>
          ))
        ) : (
          <>
            <SplitText typed={suggestion.typed} offered={suggestion.insert} showGrey={!phrase} tone="first" wide />
            <span class="qz-keycap">{texts.keyCaps.tab}</span>
          </>
        )}
      </div>
    </div>
  );
}

function SplitText(props: { typed: string; offered: string; showGrey: boolean; tone: 'first' | 'other'; wide: boolean }) {
  const { grey, dark } = displaySplit(String(props.typed ?? ''), String(props.offered ?? ''));
  return (
    <span class={props.wide ? 'qz-suggest-text qz-suggest-text-wide' : 'qz-suggest-text'}>
      {props.showGrey && <span class="qz-suggest-grey">{grey}</span>}
      <span class={props.tone === 'first' ? 'qz-suggest-dark' : 'qz-suggest-dark qz-suggest-dark-other'}>{dark}</span>
    </span>
  );
}
