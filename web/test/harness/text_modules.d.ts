// Files the test bundle takes in as text.
declare module '*.h' {
  const text: string;
  export default text;
}
