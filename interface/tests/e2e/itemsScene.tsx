// The item dialogs in the real window, without the sale screen: the edit dialog, the new item
// dialog in sale mode and the free-price dialog, over the item editor backend and the shell's
// HTTP bridge to the fake back office. window.__items lets the test open them and read results.
import { render } from 'preact';
import '../../assets/styles/index.css';
import { LanguageProvider } from '../../foundation/i18n';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { barcodeSuggest, makeItemEditor } from '../../catalogue/items/itemEditor';
import type { ItemEditorBackend } from '../../catalogue/items/itemEditor';
import { ItemEditDialog } from '../../catalogue/items/ItemEditDialog';
import { NewItemDialog } from '../../catalogue/items/NewItemDialog';
import type { NewItemDraftInput } from '../../catalogue/items/NewItemDialog';
import { UniversalItemDialog } from '../../catalogue/items/UniversalItemDialog';
import { scaleLabelCode } from '../../catalogue/items/itemRules';
import type { ItemEditRequest, NewItemRequest, OfflineItemQueue, SavedItem } from '../../catalogue/items/itemSave';
import { DeviceApi } from '../../server/api/deviceApi';

const tiers = [
  { code: 'retail', name: 'Бөлшек', isDefault: true },
  { code: 'opt', name: 'Көтерме' },
];

interface Started {
  api: DeviceApi;
  backend: ItemEditorBackend;
  catalogue: CatalogItem[];
  results: unknown[];
  queuedNew: NewItemRequest[];
  queuedEdits: ItemEditRequest[];
}

let s: Started | null = null;
// The scanner guard is covered on its own; here the test's typing, however fast the protocol
// sends it, counts as a person's.
const humanPace = () => {
  let at = 0;
  return () => (at += 1000);
};
const host = () => {
  let el = document.getElementById('items-scene');
  if (!el) {
    el = document.createElement('div');
    el.id = 'items-scene';
    document.body.append(el);
  }
  return el;
};
const close = () => render(null, host());
const mount = (ui: preact.ComponentChildren) =>
  render(
    <LanguageProvider lang="ru" setLang={() => {}}>
      {ui}
    </LanguageProvider>,
    host(),
  );

const api = {
  start(serverBase: string, deviceToken: string, catalogue: CatalogItem[]): void {
    // The register's queues belong to the offline half; here they only keep what they are handed.
    const deviceApi = new DeviceApi({ serverUrl: serverBase, deviceToken }, undefined, 'e2e');
    const started: Started = { api: deviceApi, backend: null as never, catalogue: [...catalogue], results: [], queuedNew: [], queuedEdits: [] };
    const queue: OfflineItemQueue = {
      async newItem(req) {
        started.queuedNew.push(req);
        return { ...req.item, _id: req.localId, queued: true };
      },
      async itemEdit(req) {
        started.queuedEdits.push(req);
        return { _id: req.itemId, name: req.patch.name ?? '', barcodes: [], unit: 'шт', sellPrice: [], queued: true };
      },
      localItem: async () => ({ kind: 'gone' }),
      editPending: async () => null,
      catalogueCopy: (id) => started.catalogue.find((i) => i._id === id),
    };
    started.backend = makeItemEditor({
      server: deviceApi,
      online: () => true,
      withCashierProof: (call) => call(),
      isOfflineProofError: () => false,
      queueOffline: queue,
      notFoundText: () => 'нет в каталоге',
      cashierId: () => 'c1',
      itemAdded: (item) => {
        if (!started.catalogue.some((i) => i._id === item._id)) started.catalogue.push(item);
      },
    });
    s = started;
  },

  openEdit(itemId: string, title: string): void {
    const st = s!;
    mount(
      <ItemEditDialog
        itemId={itemId}
        title={title}
        tiers={tiers}
        load={st.backend.load}
        save={st.backend.save}
        weightCode={st.backend.weightCode}
        suggest={barcodeSuggest(st.api)}
        now={humanPace()}
        onSaved={(item: SavedItem) => {
          st.results.push(item);
          close();
        }}
        onClose={close}
      />,
    );
  },

  openNew(draft: NewItemDraftInput): void {
    const st = s!;
    const prefixes = new Set(['21']);
    mount(
      <NewItemDialog
        draft={draft}
        tiers={tiers}
        sale
        save={st.backend.create}
        autoCode={st.backend.autoCode}
        weightCode={st.backend.weightCode}
        scaleCode={(code) => scaleLabelCode(code, prefixes)}
        suggest={barcodeSuggest(st.api)}
        taken={(code) => st.catalogue.find((i) => i.barcodes?.includes(code))?.name}
        now={humanPace()}
        sellOnly={(d) => st.results.push({ sellOnly: d })}
        onCreated={(item) => {
          st.backend.added({ _id: item._id, name: item.name, barcodes: item.barcodes, unit: item.unit, tags: [], sellPrice: item.sellPrice });
          st.results.push(item);
          close();
        }}
        onClose={close}
      />,
    );
  },

  openUniversal(): void {
    const st = s!;
    mount(
      <UniversalItemDialog
        now={humanPace()}
        onAdd={(item) => {
          st.results.push(item);
          close();
        }}
        onClose={close}
      />,
    );
  },

  /** What the dialogs handed on, in order. */
  results(): unknown[] {
    return s!.results;
  },

  queued(): { newItems: NewItemRequest[]; edits: ItemEditRequest[] } {
    return { newItems: s!.queuedNew, edits: s!.queuedEdits };
  },

  /** Sends a queued new item again, as the sync pass does. */
  async replay(localId: string): Promise<string> {
    const req = s!.queuedNew.find((q) => q.localId === localId)!;
    const answer = await s!.api.createItem(req.cashierId, { ...req.item }, req.localId, { createdAt: new Date().toISOString() });
    return String(answer.item._id);
  },
};

export type ItemsScene = typeof api;
(window as unknown as { __items: ItemsScene }).__items = api;
