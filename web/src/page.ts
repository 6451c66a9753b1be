// Which view a window shows, told by the `view` parameter of its address.

export type ViewName = 'main' | 'popover' | 'keymap' | 'suggest' | 'hud' | 'glow';

const SMALL_VIEWS: readonly string[] = ['popover', 'keymap', 'suggest', 'hud', 'glow'];

// Any value that names no small view shows the main window.
export function viewFromSearch(search: string): ViewName {
  const view = new URLSearchParams(search).get('view') ?? '';
  return SMALL_VIEWS.includes(view) ? (view as ViewName) : 'main';
}

// The small windows are transparent: only their views' own shapes show.
export function isSmallView(view: ViewName): boolean {
  return view !== 'main';
}

// The HUD and the glow keep fixed colours of their own.
export function followsTheme(view: ViewName): boolean {
  return view !== 'hud' && view !== 'glow';
}
