// What a keystroke draws: the search field at once, and the rows whose marks
// changed when its answer comes; the rest of the launcher is not drawn again.
import { describe, expect, it, vi } from 'vitest';
import { fireEvent } from '@testing-library/react';
import { FakeBackend, textItem } from '../testing/fakeBackend';
import { renderLauncher, settle } from '../testing/render';

const { drawn, counted } = vi.hoisted(() => {
  const drawn = new Map<string, number>();
  /** The module with one of its components counting its drawings. */
  const counted = (module: Record<string, unknown>, name: string, as = name) => {
    const draw = module[name] as (props: object) => unknown;
    return {
      ...module,
      [name]: (props: object) => {
        drawn.set(as, (drawn.get(as) ?? 0) + 1);
        return draw(props);
      },
    };
  };
  return { drawn, counted };
});

// Each row draws its kind icon once.
vi.mock('./icons', async (original) => counted(await original(), 'KindIcon', 'row'));
vi.mock('./Footer', async (original) => counted(await original(), 'Footer'));
vi.mock('./SubBar', async (original) => counted(await original(), 'SubBar'));
vi.mock('./Notices', async (original) => counted(await original(), 'Notices'));
vi.mock('./ItemList', async (original) => counted(await original(), 'ItemList'));
vi.mock('./CopyToast', async (original) => counted(await original(), 'CopyToast'));
vi.mock('./RowMenu', async (original) => counted(await original(), 'RowMenu'));
vi.mock('./PreviewPanel', async (original) => counted(await original(), 'PreviewPane'));

describe('drawing', () => {
  it('draws only the search field on a keystroke, and then only the rows whose marks changed', async () => {
    const backend = new FakeBackend({
      history: [
        textItem('alpha one', { id: 'a' }),
        textItem('an alpine two', { id: 'b' }),
        textItem('{"alp": 1}', { id: 'json' }),
        textItem('gamma', { id: 'g' }),
      ],
    });
    const l = await renderLauncher(backend);
    const answers: (() => void)[] = [];
    const hold = () =>
      backend.on('search_items', (args, b) => new Promise((answer) => answers.push(() => answer(b.standard('search_items', args)))));
    const release = async () => {
      answers.shift()!();
      await settle();
    };
    const marks = () => [...l.view.container.querySelectorAll('.item-row-match')].map((m) => m.textContent);

    hold();
    drawn.clear();
    fireEvent.change(l.search(), { target: { value: 'alp' } });
    await settle();
    expect(l.search().value).toBe('alp');
    expect(Object.fromEntries(drawn)).toEqual({});
    await release();
    expect(l.rowTexts()).toEqual(['alpha one', 'an alpine two', '{ alp }']);
    expect(marks()).toEqual(['alp', 'alp']);
    // Two rows took a mark; the JSON row shows none, before and after.
    expect(drawn.get('row')).toBe(2);

    // A trailing space marks the same: no row is drawn again.
    drawn.clear();
    fireEvent.change(l.search(), { target: { value: 'alp ' } });
    await settle();
    expect(Object.fromEntries(drawn)).toEqual({});
    await release();
    expect(marks()).toEqual(['alp', 'alp']);
    expect(drawn.get('row') ?? 0).toBe(0);

    // A longer query changes the mark of the one row left.
    drawn.clear();
    fireEvent.change(l.search(), { target: { value: 'alph' } });
    await settle();
    expect(Object.fromEntries(drawn)).toEqual({});
    await release();
    expect(marks()).toEqual(['alph']);
    expect(drawn.get('row')).toBe(1);
  });
});
