// The main window's line icons.
import { Icon } from '../../controls/icons';

export const GlobeIcon = () => (
  <Icon size={16}>
    <circle cx="12" cy="12" r="9" />
    <path d="M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18" />
  </Icon>
);

export const ArrowUpIcon = () => (
  <Icon size={16} stroke={2.5}>
    <path d="M12 19V5M5 12l7-7 7 7" />
  </Icon>
);

export const CopyIcon = () => (
  <Icon size={11}>
    <rect x="9" y="9" width="12" height="12" rx="2" />
    <path d="M5 15H4a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1h10a1 1 0 0 1 1 1v1" />
  </Icon>
);

// A key cap seen from above: a key, whatever the desktop calls its keys.
export const KeyCapIcon = () => (
  <Icon size={12}>
    <rect x="3" y="3" width="18" height="18" rx="4" />
    <rect x="7" y="6" width="10" height="9" rx="2" />
  </Icon>
);

export const PencilIcon = () => (
  <Icon size={10}>
    <path d="M17 3a2.8 2.8 0 0 1 4 4L7.5 20.5 2 22l1.5-5.5Z" />
  </Icon>
);

export const ResetIcon = () => (
  <Icon size={10}>
    <path d="M3 12a9 9 0 1 0 3-6.7L3 8" />
    <path d="M3 3v5h5" />
  </Icon>
);

export const WandIcon = () => (
  <Icon size={16}>
    <path d="m15 4 5 5L8 21l-5-5Z" />
    <path d="M18 2v2M20 6h2M6 3v2M5 4h2" />
  </Icon>
);

export const SparklesIcon = () => (
  <Icon size={16}>
    <path d="M10 3c.5 4 2 5.5 6 6-4 .5-5.5 2-6 6-.5-4-2-5.5-6-6 4-.5 5.5-2 6-6Z" />
    <path d="M19 14c.3 1.8 1 2.6 3 3-2 .4-2.7 1.2-3 3-.3-1.8-1-2.6-3-3 2-.4 2.7-1.2 3-3Z" />
  </Icon>
);

export const TextCursorIcon = () => (
  <Icon size={16}>
    <path d="M12 4v16M9 4h6M9 20h6" />
  </Icon>
);

export const UndoIcon = () => (
  <Icon size={16}>
    <path d="M9 14 4 9l5-5" />
    <path d="M4 9h10.5a5.5 5.5 0 0 1 0 11H11" />
  </Icon>
);

export const ShieldAlertIcon = () => (
  <Icon size={16}>
    <path d="M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10Z" />
    <path d="M12 8v4M12 16h.01" />
  </Icon>
);

export const LoaderIcon = () => (
  <span class="qz-spin-icon">
    <Icon size={14}>
      <path d="M21 12a9 9 0 1 1-6.2-8.6" />
    </Icon>
  </span>
);

export const DownloadIcon = () => (
  <Icon size={16}>
    <path d="M12 3v12M7 10l5 5 5-5M5 21h14" />
  </Icon>
);

export const CrossIcon = () => (
  <Icon size={14}>
    <path d="M18 6 6 18M6 6l12 12" />
  </Icon>
);

export const BookIcon = () => (
  <Icon size={14}>
    <path d="M4 19.5A2.5 2.5 0 0 1 6.5 17H20V3H6.5A2.5 2.5 0 0 0 4 5.5Z" />
    <path d="M4 19.5A2.5 2.5 0 0 0 6.5 22H20v-5" />
  </Icon>
);

export const ClockIcon = () => (
  <Icon size={14}>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 7v5l3 2" />
  </Icon>
);

export const RefreshIcon = () => (
  <Icon size={14}>
    <path d="M21 12a9 9 0 0 1-15.5 6.2L3 16" />
    <path d="M3 12a9 9 0 0 1 15.5-6.2L21 8" />
    <path d="M21 3v5h-5M3 21v-5h5" />
  </Icon>
);

export const BinIcon = ({ size = 14 }: { size?: number }) => (
  <Icon size={size}>
    <path d="M3 6h18M8 6V4h8v2M6 6l1 14h10l1-14" />
    <path d="M10 11v5M14 11v5" />
  </Icon>
);

export const EyeIcon = () => (
  <Icon size={14}>
    <path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12Z" />
    <circle cx="12" cy="12" r="3" />
  </Icon>
);

export const EyeOffIcon = () => (
  <Icon size={14}>
    <path d="M10.6 5.1A10 10 0 0 1 12 5c6.5 0 10 7 10 7a17 17 0 0 1-2.2 3.2M6.6 6.6A17 17 0 0 0 2 12s3.5 7 10 7a9.7 9.7 0 0 0 5.4-1.6" />
    <path d="M9.9 9.9a3 3 0 0 0 4.2 4.2M2 2l20 20" />
  </Icon>
);

export const ExternalIcon = () => (
  <Icon size={10}>
    <path d="M14 4h6v6M20 4l-9 9" />
    <path d="M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5" />
  </Icon>
);

export const PlusIcon = () => (
  <Icon size={12}>
    <path d="M12 5v14M5 12h14" />
  </Icon>
);
