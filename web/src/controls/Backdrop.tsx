// The backdrop of a modal dialog. A press on the backdrop itself, not on the
// dialog, counts as outside; it ends there, so the press that closes the
// dialog never reaches what lies under it once the backdrop is gone.
import type { ComponentChildren } from 'preact';

export function Backdrop(props: { tint: 'light' | 'dark'; onOutside: () => void; children: ComponentChildren }) {
  return (
    <div
      class={props.tint === 'dark' ? 'qz-backdrop qz-backdrop-dark' : 'qz-backdrop'}
      onPointerDown={(event) => {
        if (event.target !== event.currentTarget) return;
        event.preventDefault();
        props.onOutside();
      }}
    >
      {props.children}
    </div>
  );
}
