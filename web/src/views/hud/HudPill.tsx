// The pill at the top of the screen that tells what a typing flow is doing.
// It draws the last "hud-state" it received and fades out while idle.
import { useState } from 'preact/hooks';
import { AlertCircleIcon, CheckIcon } from '../../controls/icons';
import { useNativeEvent } from '../../hooks';

interface HudState {
  status: string;
  message: string;
}

const ICONS: Readonly<Record<string, () => preact.JSX.Element>> = {
  error: () => (
    <span class="qz-hud-icon qz-hud-icon-error">
      <AlertCircleIcon />
    </span>
  ),
  done: () => (
    <span class="qz-hud-icon qz-hud-icon-done">
      <CheckIcon />
    </span>
  ),
  loading: () => <span class="qz-hud-icon qz-hud-spinner" />,
};

export function HudPill() {
  const [state, setState] = useState<HudState>({ status: 'idle', message: '' });
  useNativeEvent<HudState>('hud-state', (payload) =>
    setState({ status: String(payload?.status ?? ''), message: String(payload?.message ?? '') }),
  );
  const shown = state.status !== 'idle';
  const tone = state.status === 'error' || state.status === 'done' || state.status === 'loading' ? state.status : 'plain';
  const icon = Object.hasOwn(ICONS, state.status) ? ICONS[state.status]() : null;
  return (
    <div class="qz-hud-layer">
      <div class={`qz-hud-pill qz-hud-${tone}${shown ? ' qz-hud-shown' : ''}`} data-status={state.status}>
        {icon}
        <span class="qz-hud-message">{state.message}</span>
      </div>
    </div>
  );
}
