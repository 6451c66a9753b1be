// The main window's pop-ups close on a press outside them and their button,
// and on Escape.
import { type RefObject } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';

export function usePopupClosing(open: boolean, close: () => void, inside: RefObject<HTMLElement | null>[]): void {
  const current = useRef(close);
  current.current = close;
  // Installed with the pop-up, so that the first press after opening counts.
  useLayoutEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      if (!inside.some((ref) => ref.current?.contains(event.target as Node))) current.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') current.current();
    };
    document.addEventListener('pointerdown', onPointer, true);
    window.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
      window.removeEventListener('keydown', onKey);
    };
  }, [open]);
}
