// The tabs under the composer: AI settings, remembered words and history,
// each tab button carrying its list's length.
import type { ComponentType } from 'preact';
import { SparkleIcon } from '../../controls/icons';
import type { SettingsStore } from '../../settings_store';
import { texts } from '../../texts';
import { AiSettingsTab } from './AiSettingsTab';
import { HistoryTab } from './HistoryTab';
import { BookIcon, ClockIcon } from './icons';
import type { MainWindowState, Tab } from './main_window_state';
import { RememberedWordsTab } from './RememberedWordsTab';

export function TabsBox({ store, state }: { store: SettingsStore; state: MainWindowState }) {
  const words = texts.tabs;
  const tabs: { tab: Tab; label: string; Icon: ComponentType }[] = [
    { tab: 'ai', label: words.ai, Icon: SparkleIcon },
    { tab: 'memory', label: words.memory + state.rememberedWords.length + words.countEnd, Icon: BookIcon },
    { tab: 'history', label: words.history + state.history.length + words.countEnd, Icon: ClockIcon },
  ];
  return (
    <section class="qz-tabs-box">
      <div class="qz-tab-row" role="tablist">
        {tabs.map(({ tab, label, Icon }) => (
          <button
            key={tab}
            type="button"
            role="tab"
            aria-selected={state.tab === tab}
            class={state.tab === tab ? 'qz-tab qz-tab-open' : 'qz-tab'}
            onClick={() => state.setTab(tab)}
          >
            <Icon />
            {label}
          </button>
        ))}
      </div>
      {state.tab === 'ai' && <AiSettingsTab store={store} state={state} />}
      {state.tab === 'memory' && <RememberedWordsTab state={state} />}
      {state.tab === 'history' && <HistoryTab state={state} />}
    </section>
  );
}
