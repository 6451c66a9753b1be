// Drives the page side of the display tests: reports to the command
// "report" and runs the task of each "run" event the test sends.
const q = window.__quillora;
const view = new URLSearchParams(location.search).get('view') || 'main';
const report = (what, data = {}) => q.invoke('report', { view, what, ...data });

// Inline, but not in the page as built, so it has no digest.
const unhashed = document.createElement('script');
unhashed.textContent = 'window.unhashedRan = true;';
document.head.appendChild(unhashed);

// The quick panel's page is taller than its window from the start.
if (view === 'popover') document.body.style.minHeight = '600px';

let pings = 0;
q.listen('ping', () => { pings += 1; });
q.window.onMoved((position) => report('moved', position));
q.window.onResized((size) => report('resized', size));

const settle = async (promise) => {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, error, string: typeof error === 'string' };
  }
};

// A message as a page could post it past the bridge script.
const post = (message) => window.webkit.messageHandlers.quillora.postMessage(message)
  .then((text) => { const a = JSON.parse(text); if (a.ok) return a.value; throw a.error; });

const tasks = {
  commands: async () => ({
    echo: await settle(q.invoke('echo', { value: ['ข', 1.5, null] })),
    fail: await settle(q.invoke('fail')),
    missing: await settle(q.invoke('no_such_command')),
  }),
  operations: async () => ({
    write: await settle(q.clipboard.writeText('copied')),
    file: await settle(q.opener.openUrl('file:///etc/hostname')),
    read: await settle(post(JSON.stringify({ kind: 'operation', op: 'clipboard.read_text', args: {} }))),
    scale: await settle(q.window.scaleFactor()),
    move: await settle(q.window.setPosition(20, 30)),
    position: await settle(q.window.outerPosition()),
  }),
  malformed: async () => ({
    answers: [
      await settle(post(null)),
      await settle(post(JSON.stringify({ kind: 5 }))),
      await settle(post(JSON.stringify({ kind: 'command', name: null, args: {} }))),
      await settle(post(JSON.stringify({ kind: 'operation', op: 7 }))),
      await settle(post('['.repeat(100000))),
    ],
    surrogate: await settle(q.invoke('echo', { value: 'a\ud800' })),
  }),
  fetch: async ({ url }) => ({ fetch: await settle(fetch(url).then((r) => r.status)) }),
  navigate: async ({ url }) => { location.href = url; return {}; },
  alive: async () => ({ href: location.href }),
  count: async () => ({ pings }),
  label: async () => ({ label: q.window.label }),
  theme: async ({ theme }) => ({ theme: await settle(q.app.setTheme(theme)) }),
  store: async ({ value }) => { localStorage.setItem('quillora-test', value); return {}; },
  read: async () => ({ value: localStorage.getItem('quillora-test') }),
  // From now on the page draws only a box of this size in its top left
  // corner, and nothing else: not even a scroll bar, whose painting would
  // hand a new window shape to the screen by chance.
  corner: async ({ width, height }) => {
    const box = document.createElement('div');
    box.style.cssText = `position: fixed; left: 0; top: 0; width: ${width}px; height: ${height}px; background: #36a`;
    document.body.replaceChildren(box);
    document.body.style.background = 'transparent';
    document.body.style.minHeight = '';
    return {};
  },
};

q.listen('run', async ({ payload }) => {
  const result = await tasks[payload.task](payload);
  report(payload.task, result);
});

// After the page's own scripts, so a blocked inline script has had its turn.
setTimeout(() => report('loaded', { inline: window.inlineRan === true, unhashed: window.unhashedRan === true }), 0);
