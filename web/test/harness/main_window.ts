// The native answers the main window needs at its start, as a fresh program
// gives them: permission granted (through the Accessibility settings), empty
// lists, the model server running with both local models.
import { HIGH_MODEL, MEDIUM_MODEL } from '../../src/settings';
import type { FakeNative } from './fake_native';

export function answerMainWindowStart(native: FakeNative): void {
  native.answer('check_accessibility', () => true);
  native.answer('typing_help_off_note', () => null);
  native.answer('tray_shown', () => true);
  native.answer('get_personal_typos', () => []);
  native.answer('get_history', () => []);
  native.answer('set_keymap_opacity', () => null);
  native.answer('check_ollama_status', () => ({
    installed: true,
    running: true,
    models: [MEDIUM_MODEL, HIGH_MODEL],
    error: null,
  }));
}

// An answer the test gives when it chooses.
export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}
