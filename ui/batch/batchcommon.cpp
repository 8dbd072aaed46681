#include "batch/batchcommon.h"

#include "browser/filebrowser.h"

TBatchSelection SelectionOf(TFileBrowser& Browser) {
    Browser.WaitForFill();
    TBatchSelection Selection;
    Selection.ListCount = Browser.Count();
    const QList<int> Rows = Browser.SelectedRows();
    Selection.Items.reserve(Rows.size());
    for (int Row : Rows) {
        Selection.Items.append(Browser.Item(Row));
    }
    return Selection;
}
