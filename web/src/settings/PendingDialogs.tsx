// The confirmations the store holds open: a save that deletes items, and a clear.

import { useDispatch, useSettings } from './context';
import { ClearConfirmDialog, DeleteConfirmDialog } from './dialogs';

export function PendingDialogs() {
  const dispatch = useDispatch();
  const { pendingDelete, saving, pendingClear, counts, clearing } = useSettings((s) => ({
    pendingDelete: s.pendingDelete,
    saving: s.saving,
    pendingClear: s.pendingClear,
    counts: s.counts,
    clearing: s.clearing,
  }));
  return (
    <>
      {pendingDelete && (
        <DeleteConfirmDialog
          preview={pendingDelete}
          busy={saving}
          onCancel={() => dispatch({ type: 'cancelDelete' })}
          onConfirm={() => dispatch({ type: 'confirmDelete' })}
        />
      )}
      {pendingClear && (
        <ClearConfirmDialog
          mode={pendingClear.mode}
          // The count follows the data while the dialog is open.
          count={counts?.[pendingClear.mode] ?? pendingClear.count}
          busy={clearing}
          onCancel={() => dispatch({ type: 'cancelClear' })}
          onConfirm={() => dispatch({ type: 'confirmClear' })}
        />
      )}
    </>
  );
}
