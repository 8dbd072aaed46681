/*
 * Turns the browser's selected rows into a list of items, once filling has ended.
 */
#include "batch/batchcommon.h"

#include "browser/filebrowser.h"

std::optional<TBatchSelection> SelectionOf(TFileBrowser& Browser) {
    if (!Browser.WaitForFill()) {
        return std::nullopt;
    }
    TBatchSelection Selection;
    // Read after the wait, as filling can change the count.
    Selection.ListCount = Browser.Count();
    const QList<int> Rows = Browser.SelectedRows();
    Selection.Items.reserve(Rows.size());
    for (int Row : Rows) {
        Selection.Items.append(Browser.Item(Row));
    }
    return Selection;
}
