/*
 * Turns the browser's selection into the items a batch works on, picks the thread plan for reading
 * them, and gathers the files whose ID3v2 tag was left alone, for one message after the run.
 */
#include "batch/batchcommon.h"

#include "browser/filebrowser.h"
#include "platform/prompts.h"
#include "tagstore.h"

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
    // first() needs a non-empty list, so an empty one passes an empty path instead.
    return IoPool::ThreadsFor(Items.isEmpty() ? QString() : Items.first().Path, Settings.IoThreads);
}

QString StuckCauseLine() {
    return QStringLiteral("\rПричина: Диск не отвечает");
}

IoPool::TPlan IoPlanFor(const TAppSettings& Settings, const QList<TFileItem>& Items) {
    return IoPool::PlanFor(Items.isEmpty() ? QString() : Items.first().Path, Settings.IoThreads);
}

TId3v2LeftAlone::TId3v2LeftAlone(TTagStore& Tags) : Tags(Tags) {
    Tags.SetId3v2Notice([this](const QString& Path, const QString&) { Add(Path); });
}

void TId3v2LeftAlone::Add(const QString& Path) {
    // A file may be reported by the store's notice and by a command's own Add; it is listed once,
    // in order of first report.
    if (!Files.contains(Path)) {
        Files.append(Path);
    }
}

TId3v2LeftAlone::~TId3v2LeftAlone() {
    // The notice captured this object's address, so it must not outlive the object.
    Tags.SetId3v2Notice({});
}

QString TId3v2LeftAlone::Text(const QStringList& Paths) {
    constexpr int kShown = 10;
    QString Out = QStringLiteral("Тег ID3v2 не читается и оставлен как есть:");
    for (int i = 0; i < Paths.size() && i < kShown; ++i) {
        Out += QLatin1Char('\r') + Paths[i];
    }
    // With 12 paths, ten are listed and this line counts 2 more; exactly ten add no line.
    if (Paths.size() > kShown) {
        Out += QStringLiteral("\rи ещё %1").arg(Paths.size() - kShown);
    }
    return Out;
}

void TId3v2LeftAlone::Tell(IPrompts& Prompts) const {
    if (!Files.isEmpty()) {
        Prompts.Information(Text(Files));
    }
}
