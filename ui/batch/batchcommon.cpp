#include "batch/batchcommon.h"

#include "browser/filebrowser.h"

#include "appsettings.h"

std::optional<TBatchSelection> SelectionOf(TFileBrowser& Browser) {
    if (!Browser.WaitForFill()) {
        return std::nullopt;
    }
    TBatchSelection Selection;
    Selection.ListCount = Browser.Count();
    const QList<int> Rows = Browser.SelectedRows();
    Selection.Items.reserve(Rows.size());
    for (int Row : Rows) {
        Selection.Items.append(Browser.Item(Row));
    }
    return Selection;
}

int IoThreadsFor(const TAppSettings& Settings, const QList<TFileItem>& Items) {
    return IoPool::ThreadsFor(Items.isEmpty() ? QString() : Items.first().Path, Settings.IoThreads);
}
