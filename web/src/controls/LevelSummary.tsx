// The typo level with its slider and hint; a change to Max goes through the
// warning first.
import type { SettingsStore } from '../settings_store';
import { texts } from '../texts';
import { levelOf } from '../typo_levels';
import { useMaxWarning } from './MaxWarning';
import { TypoLevelSlider } from './TypoLevelSlider';

export function LevelSummary({ store }: { store: SettingsStore }) {
  const mode = store.settings.ai_mode;
  const level = levelOf(mode);
  const { chooseMode, dialog } = useMaxWarning(mode, (changes) => store.updateSettings(changes), false);
  return (
    <section class="qz-level-summary">
      <div class="qz-level-summary-title">{texts.typoLevel.title}</div>
      <div class={`qz-level-summary-label qz-text-${level.colour}`}>{level.label}</div>
      <TypoLevelSlider mode={mode} onChoose={chooseMode} />
      <div class="qz-level-summary-hint">{level.hint}</div>
      {dialog}
    </section>
  );
}
