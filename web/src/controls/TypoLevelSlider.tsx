// The typo level as a four-stop slider: reports the mode of the stop the
// user moves to; the caller decides whether it takes effect.
import type { AiMode } from '../settings';
import { texts } from '../texts';
import { LAST_LEVEL, TYPO_LEVELS, levelIndex } from '../typo_levels';

export function TypoLevelSlider({ mode, onChoose }: { mode: string; onChoose: (mode: AiMode) => void }) {
  const position = levelIndex(mode);
  const level = TYPO_LEVELS[position];
  return (
    <div class={`qz-slider qz-level-${level.colour}`} style={{ '--qz-pos': position }}>
      <div class="qz-slider-fill" />
      {TYPO_LEVELS.map((_, i) => (
        <span
          key={i}
          class={i < position ? 'qz-slider-dot qz-slider-dot-passed' : 'qz-slider-dot'}
          style={{ '--qz-stop': i }}
        />
      ))}
      <div class="qz-slider-knob" />
      <input
        class="qz-slider-input"
        type="range"
        min={0}
        max={LAST_LEVEL}
        step={1}
        value={position}
        aria-label={texts.typoLevel.title}
        aria-valuetext={`${level.label} (${level.engine})`}
        onInput={(event) => {
          const input = event.currentTarget;
          const chosen = TYPO_LEVELS[Number(input.value)];
          // The slider shows the mode in force until the caller changes it.
          input.value = String(position);
          if (chosen) onChoose(chosen.mode);
        }}
      />
    </div>
  );
}
