/*
 * Keeps a tree of nodes in memory and answers Qt's model calls from it. The constructor builds the
 * invisible root, the computer and the drives; deeper levels are read from disk by Fetch, once per
 * node, either when a view asks through fetchMore or when IndexOfPath walks down to a folder.
 * NodeOf and IndexOf translate between model indexes and nodes, with an invalid index standing for
 * the root. Indexes carry raw node pointers, so a node has to stay at its address while the model
 * lives.
 */
#include "browser/foldertreemodel.h"

#include "browser/filelistmodel.h"
#include "filesystem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyle>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

// Children are held by pointer, so their addresses survive the growth of the vector; the indexes
// given out rely on this.
struct TFolderTreeModel::TNode {
    enum TKind { kRoot, kComputer, kDrive, kFolder };
    TKind Kind = kFolder;
    QString Name;
    QString Path;
    quint8 DriveType = dtFixed;
    TNode* Parent = nullptr;
    // The position in Parent's Children, kept so that IndexOf needs no search. It stays right
    // because children are only appended, through Add; removing or reordering them would require
    // renumbering.
    int Row = 0;
    // Set once the sub-folders have been listed, even if there were none. The root and the
    // computer start with it set, so they are never looked up on disk.
    bool Fetched = false;
    std::vector<std::unique_ptr<TNode>> Children;

    TNode* Add(std::unique_ptr<TNode> Child) {
        Child->Parent = this;
        Child->Row = int(Children.size());
        Children.push_back(std::move(Child));
        return Children.back().get();
    }
};

namespace {

// The sub-folders of Path, sorted by name without regard to case.
QStringList ListFolders(const QString& Path) {
    QStringList Names;
    const QByteArray Raw = Fs::EncodeName(Path);
    DIR* Dir = opendir(Raw.constData());
    // A folder that cannot be opened looks the same as one without sub-folders.
    if (Dir == nullptr) {
        return Names;
    }
    while (const dirent* E = readdir(Dir)) {
        const char* N = E->d_name;
        if (IsDotEntry(N)) {
            continue;
        }
        bool IsDir = E->d_type == DT_DIR;
        // The entry's own type usually settles the matter without another call. A link, or a file
        // system that reports no type, needs fstatat, which follows links with flags 0: a link to
        // a folder is listed, a broken link is not.
        if (E->d_type == DT_LNK || E->d_type == DT_UNKNOWN) {
            struct stat St;
            IsDir = fstatat(dirfd(Dir), N, &St, 0) == 0 && S_ISDIR(St.st_mode);
        }
        if (IsDir) {
            Names.append(Fs::DecodeName(N));
        }
    }
    closedir(Dir);
    std::sort(Names.begin(), Names.end(), [](const QString& A, const QString& B) {
        const int c = A.compare(B, Qt::CaseInsensitive);
        // Names that differ only in case, such as "Foo" and "foo", are ordered by an exact
        // comparison, so the result does not depend on the order on disk.
        return c != 0 ? c < 0 : A < B;
    });
    return Names;
}

}  // namespace

TFolderTreeModel::TFolderTreeModel(QObject* Parent) : TFolderTreeModel(GetDrives(), Parent) {}

TFolderTreeModel::TFolderTreeModel(const TDrives& Drives, QObject* Parent)
    : QAbstractItemModel(Parent), Root(std::make_unique<TNode>()), DriveList(Drives) {
    Root->Kind = TNode::kRoot;
    Root->Fetched = true;
    auto Computer = std::make_unique<TNode>();
    Computer->Kind = TNode::kComputer;
    Computer->Name = QStringLiteral("Мой компьютер");
    Computer->Path = QStringLiteral("My Computer");
    Computer->Fetched = true;
    // Add returns the node's lasting address; Computer itself is empty after the move.
    TNode* C = Root->Add(std::move(Computer));
    for (const TDrive& D : DriveList) {
        auto Drive = std::make_unique<TNode>();
        Drive->Kind = TNode::kDrive;
        Drive->Name = D.Root;
        Drive->Path = D.Root;
        Drive->DriveType = D.DriveType;
        C->Add(std::move(Drive));
    }
}

TFolderTreeModel::~TFolderTreeModel() = default;

TFolderTreeModel::TNode* TFolderTreeModel::NodeOf(const QModelIndex& Index) const {
    return Index.isValid() ? static_cast<TNode*>(Index.internalPointer()) : Root.get();
}

QModelIndex TFolderTreeModel::IndexOf(TNode* Node) const {
    // The root has no index of its own. This is also how parent gives the computer node an invalid
    // parent, which Qt takes as the top level.
    if (Node == nullptr || Node == Root.get()) {
        return {};
    }
    return createIndex(Node->Row, 0, Node);
}

QModelIndex TFolderTreeModel::index(int Row, int Column, const QModelIndex& Parent) const {
    const TNode* P = NodeOf(Parent);
    if (Column != 0 || Row < 0 || Row >= int(P->Children.size())) {
        return {};
    }
    return createIndex(Row, 0, P->Children[size_t(Row)].get());
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& Child) const {
    if (!Child.isValid()) {
        return {};
    }
    return IndexOf(NodeOf(Child)->Parent);
}

int TFolderTreeModel::rowCount(const QModelIndex& Parent) const {
    // By Qt's convention only column 0 has children.
    if (Parent.column() > 0) {
        return 0;
    }
    return int(NodeOf(Parent)->Children.size());
}

int TFolderTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TFolderTreeModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid()) {
        return {};
    }
    const TNode* N = NodeOf(Index);
    switch (Role) {
        case Qt::DisplayRole:
            return N->Name;
        case PathRole:
            return N->Path;
        case Qt::DecorationRole: {
            QStyle* S = QApplication::style();
            switch (N->Kind) {
                case TNode::kComputer:
                    return S->standardIcon(QStyle::SP_ComputerIcon);
                case TNode::kDrive:
                    switch (N->DriveType) {
                        case dtRemote:
                            return S->standardIcon(QStyle::SP_DriveNetIcon);
                        case dtCdRom:
                            return S->standardIcon(QStyle::SP_DriveCDIcon);
                        case dtRemovable:
                            return S->standardIcon(QStyle::SP_DriveFDIcon);
                        default:
                            return S->standardIcon(QStyle::SP_DriveHDIcon);
                    }
                default:
                    return S->standardIcon(QStyle::SP_DirIcon);
            }
        }
        default:
            return {};
    }
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& Index) const {
    if (!Index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool TFolderTreeModel::hasChildren(const QModelIndex& Parent) const {
    const TNode* N = NodeOf(Parent);
    // An unlisted folder may have sub-folders; listing it answers the question.
    return N->Fetched ? !N->Children.empty() : true;
}

bool TFolderTreeModel::canFetchMore(const QModelIndex& Parent) const {
    return !NodeOf(Parent)->Fetched;
}

void TFolderTreeModel::fetchMore(const QModelIndex& Parent) {
    Fetch(NodeOf(Parent), Parent);
}

void TFolderTreeModel::Fetch(TNode* Node, const QModelIndex& Index) {
    // IndexOfPath calls this for every level it passes, listed or not.
    if (Node->Fetched) {
        return;
    }
    // Marked before the disk is read and before any signal goes out, so a view that reacts by
    // asking again does not start a second listing.
    Node->Fetched = true;
    const QStringList Names = ListFolders(Node->Path);
    // An insertion of no rows cannot be announced, as its last row would be -1. The views are told
    // that the node changed instead, and hasChildren now answers false.
    if (Names.isEmpty()) {
        // The expand button goes away.
        emit dataChanged(Index, Index);
        return;
    }
    // The rows start at 0 because a folder or drive has no children before its first listing.
    beginInsertRows(Index, 0, int(Names.size()) - 1);
    for (const QString& Name : Names) {
        auto Child = std::make_unique<TNode>();
        Child->Name = Name;
        Child->Path = JoinPath(Node->Path, Name);
        Node->Add(std::move(Child));
    }
    endInsertRows();
}

QModelIndex TFolderTreeModel::ComputerIndex() const {
    // The computer is the root's only child, added by the constructor, so front() always exists.
    return IndexOf(Root->Children.front().get());
}

QString TFolderTreeModel::PathOf(const QModelIndex& Index) const {
    return Index.isValid() ? NodeOf(Index)->Path : QString();
}

QModelIndex TFolderTreeModel::IndexOfPath(const QString& Path) {
    if (Path.compare(QLatin1String("My Computer"), Qt::CaseInsensitive) == 0) {
        return ComputerIndex();
    }
    if (!QDir::isAbsolutePath(Path)) {
        return {};
    }
    // Resolves "." and ".." and drops doubled or trailing slashes, working on the text alone, so
    // that the comparisons with drive roots and folder names below can be exact.
    const QString Clean = QDir::cleanPath(Path);
    // The drive with the longest root that holds the path.
    TNode* Computer = Root->Children.front().get();
    TNode* Best = nullptr;
    for (const auto& D : Computer->Children) {
        const QString& R = D->Path;
        // For "/media/usb/a" both "/" and "/media/usb" hold the path, and the longer root wins.
        // The added "/" keeps "/media/usb2" from matching "/media/usb"; the root "/" is tested
        // apart because adding a slash would give "//".
        const bool Holds =
            Clean == R || R == QLatin1String("/") || Clean.startsWith(R + QLatin1Char('/'));
        if (Holds && (Best == nullptr || R.size() > Best->Path.size())) {
            Best = D.get();
        }
    }
    if (Best == nullptr) {
        return {};
    }
    // After "/media/usb" the rest is "/a", after "/" it is "home/x"; skipping empty parts treats
    // both alike. The path of the drive itself leaves no parts, so the drive's node is returned.
    const QStringList Parts =
        Clean.mid(Best->Path.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    TNode* N = Best;
    for (const QString& Part : Parts) {
        // The children have to be in memory before they can be searched. Views see these
        // insertions like any others, which is why this method is not const.
        Fetch(N, IndexOf(N));
        auto It = std::find_if(N->Children.begin(), N->Children.end(),
                               [&](const auto& C) { return C->Name == Part; });
        // Names are compared with case. A folder created after its parent was listed is not found
        // either, since a node is never listed twice.
        if (It == N->Children.end()) {
            return {};
        }
        N = It->get();
    }
    return IndexOf(N);
}
