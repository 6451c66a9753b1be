// The highlight around a freshly fixed word: a red, white and blue frame that
// fades in, is swept by a shine and fades out, with a sparkle at its corner.
// Nothing covers the word itself, which stays readable.
// A new `seq` draws it anew, so every animation starts from its first frame.
import { useState } from 'preact/hooks';
import { useNativeEvent } from '../../hooks';

interface GlowShow {
  seq: number;
  pad: number;
}

// The band lies this far outside the text; the native side's pad reaches beyond it.
const BAND_OUTSET = 3;
// The sparkle's centre lies this far out from the band's top-right corner,
// on the frame's outer corner, so that neither it nor its shadow touches the word.
const SPARK_OUTSET = 3;

export function Glow() {
  const [shown, setShown] = useState<GlowShow | null>(null);
  useNativeEvent<GlowShow>('glow-show', setShown);
  if (!shown) return null;
  const inset = Number(shown.pad) - BAND_OUTSET;
  return (
    <div class="qz-glow-layer" key={String(shown.seq)}>
      <div class="qz-glow-box" style={{ inset: `${inset}px` }}>
        <div class="qz-glow-ring">
          <div class="qz-glow-shine" />
        </div>
      </div>
      <svg
        class="qz-glow-spark"
        width="18"
        height="18"
        viewBox="0 0 24 24"
        style={{ top: `${inset - 9 - SPARK_OUTSET}px`, right: `${inset - 9 - SPARK_OUTSET}px` }}
        aria-hidden="true"
      >
        <defs>
          <linearGradient id="qzSparkFill" x1="0" y1="0" x2="1" y2="1">
            <stop offset="0" stop-color="#e4002b" />
            <stop offset="0.5" stop-color="#ffffff" />
            <stop offset="1" stop-color="#1f3fbf" />
          </linearGradient>
        </defs>
        <path
          fill="url(#qzSparkFill)"
          d="M12 1.5c.5 4.6 2 7.6 4.3 8.8 1.6.9 3.6 1.3 6.2 1.7-2.6.4-4.6.8-6.2 1.7-2.3 1.2-3.8 4.2-4.3 8.8-.5-4.6-2-7.6-4.3-8.8C6.1 12.8 4.1 12.4 1.5 12c2.6-.4 4.6-.8 6.2-1.7C10 9.1 11.5 6.1 12 1.5Z"
        />
      </svg>
      <span class="qz-glow-spark qz-glow-dot" style={{ top: `${inset + 2}px`, right: `${inset - 14}px` }} />
    </div>
  );
}
