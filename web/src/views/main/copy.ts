// The copy buttons of the main window: the text goes to the clipboard and the
// button that asked shows its confirmation for a while.
import { useRef, useState } from 'preact/hooks';
import { writeClipboardText } from '../../bridge';

export const COPY_CONFIRMATION_MS = 1400;

async function writeAnyClipboard(text: string): Promise<boolean> {
  try {
    await writeClipboardText(text);
    return true;
  } catch {
    // The page's own clipboard is the second way.
  }
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export function useCopy(): { copiedId: string | null; copy: (text: string, id: string) => Promise<void> } {
  const [copiedId, setCopiedId] = useState<string | null>(null);
  // Only the latest copy's timer may clear the confirmation.
  const latest = useRef(0);
  const copy = async (text: string, id: string) => {
    if (!(await writeAnyClipboard(text))) return;
    const token = ++latest.current;
    setCopiedId(id);
    setTimeout(() => {
      if (latest.current === token) setCopiedId(null);
    }, COPY_CONFIRMATION_MS);
  };
  return { copiedId, copy };
}
