#include "browser/filelistmodel.h"

QStringView NameView(QStringView Path) {
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString NamePart(const QString& Path) {
    return NameView(Path).toString();
}

QString FolderPart(const QString& Path) {
    const qsizetype Slash = Path.lastIndexOf(QLatin1Char('/'));
    if (Slash < 0) {
        return {};
    }
    return Slash == 0 ? QStringLiteral("/") : Path.left(Slash);
}

int TFileListModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : int(Items.size());
}

QVariant TFileListModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= int(Items.size())) {
        return {};
    }
    const TFileItem& It = Items[size_t(Index.row())];
    switch (Role) {
        case Qt::DisplayRole:
            return It.Caption();
        case PathRole:
            return It.Path;
        case FolderRole:
            return It.Folder();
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
    Items.shrink_to_fit();
    endResetModel();
}

void TFileListModel::Append(const QStringList& Paths) {
    if (Paths.isEmpty()) {
        return;
    }
    const int First = int(Items.size());
    beginInsertRows({}, First, First + int(Paths.size()) - 1);
    for (const QString& P : Paths) {
        Items.push_back({P});
    }
    endInsertRows();
}
