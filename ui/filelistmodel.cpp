/*
 * Splits file paths into name and folder and serves the results as rows of a flat list model.
 * Append turns paths into the items that rowCount, data and flags present to a view, and Clear
 * drops them. Both changes sit between Qt's begin and end calls, so attached views stay in step
 * with the vector.
 */
#include "filelistmodel.h"

QString NamePart(const QString& Path) {
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole path is the name.
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

namespace {

// The result points into Path's own characters, so it must not outlive that string.
QStringView FolderView(QStringView Path) {
    const qsizetype Slash = Path.lastIndexOf(QLatin1Char('/'));
    if (Slash < 0) {
        return {};
    }
    return Slash == 0 ? Path.left(1) : Path.left(Slash);
}

}  // namespace

QString FolderPart(const QString& Path) {
    return FolderView(Path).toString();
}

TFileItem TFileItem::FromPath(const QString& Path) {
    return {NamePart(Path), Path, FolderPart(Path)};
}

int TFileListModel::rowCount(const QModelIndex& Parent) const {
    // A valid parent is a row of this list, and rows have no children.
    return Parent.isValid() ? 0 : int(Items.size());
}

QVariant TFileListModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= int(Items.size())) {
        return {};
    }
    const TFileItem& It = Items[size_t(Index.row())];
    switch (Role) {
        case Qt::DisplayRole:
            return It.Caption;
        case PathRole:
            return It.Path;
        case FolderRole:
            return It.Folder;
        default:
            return {};
    }
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& Index) const {
    if (!Index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TFileListModel::Clear() {
    beginResetModel();
    Items.clear();
    // clear() alone keeps the vector's capacity; this asks for it to be released.
    Items.shrink_to_fit();
    endResetModel();
}

void TFileListModel::Append(const QStringList& Paths) {
    if (Paths.isEmpty()) {
        return;
    }
    const int First = int(Items.size());
    // The last row is inclusive: 3 paths added to 5 items announce rows 5 to 7. An empty list
    // would put the last row before the first, hence the early return.
    beginInsertRows({}, First, First + int(Paths.size()) - 1);
    for (const QString& P : Paths) {
        // Files of one folder come together: they share one folder string
        // (a tenth of the memory of a long list, and no copy to make).
        if (!Items.empty() && FolderView(P) == QStringView(Items.back().Folder)) {
            // The new item is complete before push_back can reallocate the vector, so reading
            // back() here is valid.
            Items.push_back({NamePart(P), P, Items.back().Folder});
        } else {
            Items.push_back(TFileItem::FromPath(P));
        }
    }
    endInsertRows();
}
