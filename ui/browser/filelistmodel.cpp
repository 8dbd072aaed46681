#include "browser/filelistmodel.h"

#include <malloc.h>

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

QString JoinPath(const QString& Folder, const QString& Name) {
    return Folder.endsWith(QLatin1Char('/')) ? Folder + Name : Folder + QLatin1Char('/') + Name;
}

TFileListModel::~TFileListModel() {
    if (Disposer.joinable()) {
        Disposer.join();
    }
}

int TFileListModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : Size;
}

QVariant TFileListModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= Size) {
        return {};
    }
    const TFileItem& It = Item(Index.row());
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
    std::vector<TBlock> Old;
    Old.swap(Blocks);
    const int OldSize = Size;
    Size = 0;
    endResetModel();
    // A short list is freed at once; a long one on the side (one at a time:
    // a new clear waits for the previous one, long finished by then).
    if (OldSize < 64 * 1024) {
        return;
    }
    if (Disposer.joinable()) {
        Disposer.join();
    }
    // The paths were made on the walk's thread, in the allocator's arena for
    // that thread; each fill's walk may take another arena, and an arena
    // keeps what is freed in it. Without the trim the resident memory grew
    // by about a fifth over five refreshes of 100,000 files.
    Disposer = std::thread([Blocks = std::move(Old)]() mutable {
        Blocks.clear();
        ::malloc_trim(0);
    });
}

void TFileListModel::Append(QStringList Paths) {
    if (Paths.isEmpty()) {
        return;
    }
    const int First = Size;
    beginInsertRows({}, First, First + int(Paths.size()) - 1);
    for (QString& P : Paths) {
        const size_t At = size_t(Size) & kBlockMask;
        if (At == 0) {
            Blocks.push_back(std::make_unique<TFileItem[]>(kBlockMask + 1));
        }
        Blocks.back()[At].Path = std::move(P);
        ++Size;
    }
    endInsertRows();
}
