// The engine's key map between the US and the Thai Kedmanee layout, taken
// from its source at build time: each US character to what its key types in Thai.
declare module 'engine:key-map' {
  const keyMap: Readonly<Record<string, string>>;
  export default keyMap;
}
