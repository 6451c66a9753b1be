// Builds the web UI into a folder of the build tree:
//
//   node build.mjs <out dir> [<test out dir>]
//
// <out dir> gets index.html (with the boot script inline), assets/index.js,
// assets/index.css and logo.png: the files the program embeds. <test out dir>
// gets every test/**/*.test.ts bundled for `node --test`.
import * as esbuild from 'esbuild';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [outDir, testOutDir] = process.argv.slice(2).map((dir) => resolve(dir));
if (!outDir) {
  console.error('usage: node build.mjs <out dir> [<test out dir>]');
  process.exit(2);
}

// The floating keyboard's Thai characters are the engine's own key map, read
// from its source, so that the two never drift apart.
const engineKeyMap = {
  name: 'engine-key-map',
  setup(build) {
    build.onResolve({ filter: /^engine:key-map$/ }, () => ({ path: 'key-map', namespace: 'engine' }));
    build.onLoad({ filter: /.*/, namespace: 'engine' }, () => {
      const source = join(here, '../src/corrector/layout.cpp');
      return { contents: JSON.stringify(readEngineKeyMap(readFileSync(source, 'utf8'))), loader: 'json', watchFiles: [source] };
    });
  },
};

// The pairs {U'<US character>', U'<Thai character>'} of the table kKeyMap.
function readEngineKeyMap(source) {
  const table = /kKeyMap\[\] = \{([\s\S]*?)\n\};/.exec(source);
  if (!table) throw new Error('kKeyMap is not in layout.cpp');
  const literal = String.raw`U'((?:\\u[0-9A-Fa-f]{4}|\\.|[^'\\]))'`;
  const pair = new RegExp(String.raw`\{\s*${literal},\s*${literal}\s*\}`, 'g');
  const decode = (text) =>
    text.startsWith('\\u') ? String.fromCodePoint(parseInt(text.slice(2), 16)) : text.startsWith('\\') ? text[1] : text;
  const map = {};
  for (const [, us, thai] of table[1].matchAll(pair)) map[decode(us)] = decode(thai);
  if (Object.keys(map).length !== 94) throw new Error(`kKeyMap gave ${Object.keys(map).length} pairs, not 94`);
  return map;
}

const common = {
  absWorkingDir: here,
  plugins: [engineKeyMap],
  bundle: true,
  logLevel: 'warning',
  jsx: 'automatic',
  jsxImportSource: 'preact',
  charset: 'utf8',
  legalComments: 'none',
};
const page = { ...common, platform: 'browser', target: ['es2022'], minify: true };

const boot = await esbuild.build({ ...page, entryPoints: ['src/boot.ts'], format: 'iife', write: false });
const bootScript = boot.outputFiles[0].text.trim();
if (bootScript.toLowerCase().includes('</script')) throw new Error('the boot script cannot be inlined');

mkdirSync(join(outDir, 'assets'), { recursive: true });
await esbuild.build({ ...page, entryPoints: ['src/main.tsx'], format: 'esm', outfile: join(outDir, 'assets/index.js') });
await esbuild.build({ ...page, entryPoints: ['src/styles.css'], outfile: join(outDir, 'assets/index.css') });
const html = readFileSync(join(here, 'index.html'), 'utf8').replace('<!-- boot -->', `<script>${bootScript}</script>`);
writeFileSync(join(outDir, 'index.html'), html);
copyFileSync(join(here, 'public/logo.png'), join(outDir, 'logo.png'));

if (testOutDir) {
  const tests = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.name.endsWith('.test.ts')) tests.push(relative(here, path));
    }
  };
  walk(join(here, 'test'));
  rmSync(testOutDir, { recursive: true, force: true });
  mkdirSync(testOutDir, { recursive: true });
  await esbuild.build({
    ...common,
    entryPoints: tests,
    outbase: 'test',
    outdir: testOutDir,
    outExtension: { '.js': '.mjs' },
    platform: 'node',
    target: ['node20'],
    format: 'esm',
    packages: 'external',
    // The harness injects the shell's own page bridge, read from its header.
    loader: { '.h': 'text' },
  });
  // The bundled tests import their npm modules from beside them.
  symlinkSync(join(here, 'node_modules'), join(testOutDir, 'node_modules'), 'dir');
}
