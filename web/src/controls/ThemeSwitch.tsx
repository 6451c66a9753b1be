// Light, dark or follow the system: three round icon buttons in a pill.
import type { ThemeMode } from '../theme';
import { texts } from '../texts';
import { MonitorIcon, MoonIcon, SunIcon } from './icons';

const CHOICES = [
  { mode: 'light', label: texts.theme.light, Icon: SunIcon },
  { mode: 'dark', label: texts.theme.dark, Icon: MoonIcon },
  { mode: 'system', label: texts.theme.system, Icon: MonitorIcon },
] as const;

export function ThemeSwitch({ mode, onPick }: { mode: ThemeMode; onPick: (mode: ThemeMode) => void }) {
  return (
    <div class="qz-theme-switch" role="radiogroup" aria-label={texts.theme.group}>
      {CHOICES.map(({ mode: choice, label, Icon }) => (
        <button
          key={choice}
          type="button"
          role="radio"
          aria-checked={mode === choice}
          aria-label={label}
          title={label}
          class={mode === choice ? 'qz-theme-choice qz-theme-choice-on' : 'qz-theme-choice'}
          onClick={() => onPick(choice)}
        >
          <Icon />
        </button>
      ))}
    </div>
  );
}
