// The one way the page talks to the native side: the application's commands,
// events, and the few built-in operations of the shell that views use. The
// shell injects `window.__quillora` into every page of its own content
// before the page's scripts run.

interface NativeEvent {
  event: string;
  payload: unknown;
}

interface PhysicalPosition {
  x: number;
  y: number;
}

interface PhysicalSize {
  width: number;
  height: number;
}

interface NativeBridge {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: NativeEvent) => void): () => void;
  emit(event: string, payload: unknown): Promise<unknown>;
  window: {
    label: string;
    scaleFactor(): Promise<number>;
    outerPosition(): Promise<PhysicalPosition>;
    innerSize(): Promise<PhysicalSize>;
    setPosition(x: number, y: number): Promise<unknown>;
    setSize(width: number, height: number): Promise<unknown>;
    startDragging(): Promise<unknown>;
    toggleMaximize(): Promise<unknown>;
    onMoved(handler: (position: PhysicalPosition) => void): () => void;
    onResized(handler: (size: PhysicalSize) => void): () => void;
  };
  app: { setTheme(theme: 'light' | 'dark' | null): Promise<unknown> };
  clipboard: { writeText(text: string): Promise<unknown> };
  opener: { openUrl(url: string): Promise<unknown> };
}

declare global {
  interface Window {
    __quillora: NativeBridge;
  }
}

const native = (): NativeBridge => window.__quillora;

// Calls a command of the application; rejects with the command's error value.
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return native().invoke(name, args) as Promise<T>;
}

// Calls `handler` with the payload of each event of that name sent to every
// window or to this one. Gives the function that stops listening.
export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  return native().listen(event, (delivered) => handler(delivered.payload as T));
}

// Sends an event to every window.
export async function emit(event: string, payload: unknown): Promise<void> {
  await native().emit(event, payload);
}

// What a view shows of a failed call: its error value as text, unchanged.
export function errorText(error: unknown): string {
  return String(error);
}

// This page's own window. Positions and sizes the shell reports are in
// physical pixels; the ones a view sets are logical.
export const currentWindow = {
  label: (): string => native().window.label,
  scaleFactor: (): Promise<number> => native().window.scaleFactor(),
  outerPosition: (): Promise<PhysicalPosition> => native().window.outerPosition(),
  innerSize: (): Promise<PhysicalSize> => native().window.innerSize(),
  setPosition: async (x: number, y: number): Promise<void> => {
    await native().window.setPosition(x, y);
  },
  setSize: async (width: number, height: number): Promise<void> => {
    await native().window.setSize(width, height);
  },
  startDragging: async (): Promise<void> => {
    await native().window.startDragging();
  },
  toggleMaximize: async (): Promise<void> => {
    await native().window.toggleMaximize();
  },
  onMoved: (handler: (position: PhysicalPosition) => void): (() => void) => native().window.onMoved(handler),
  onResized: (handler: (size: PhysicalSize) => void): (() => void) => native().window.onResized(handler),
};

// The colours of the title bars and menus the shell draws; null: the desktop's.
export async function setAppTheme(theme: 'light' | 'dark' | null): Promise<void> {
  await native().app.setTheme(theme);
}

export async function writeClipboardText(text: string): Promise<void> {
  await native().clipboard.writeText(text);
}

// Opens a web, mail or phone address in the desktop's default handler.
export async function openUrl(url: string): Promise<void> {
  await native().opener.openUrl(url);
}
