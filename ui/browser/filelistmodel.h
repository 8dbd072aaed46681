#pragma once
// The items of the file list FileLB: the full path of each file, whose name
// part is the caption. The list holds nothing else (no cached tags, no second
// string per item: a list of 100,000 files keeps 100,000 strings).
//
// The items lie in blocks of a fixed size, so that a growing list never moves
// what it holds (one array of a million items would be copied into fresh
// memory each time it doubles, with the window waiting). Clearing a long list
// hands its blocks to a thread of their own to be freed: freeing a million
// strings takes longer than the window may stand still.

#include <QAbstractListModel>
#include <QStringList>

#include <memory>
#include <thread>
#include <vector>

// The name part of a path: the text after the last "/".
QStringView NameView(QStringView Path);
QString NamePart(const QString& Path);
// The folder part of a path: everything before the last "/", or "/" when that
// "/" is the root itself; empty for a path without "/".
QString FolderPart(const QString& Path);
// Name in Folder: Folder, one "/" (none more when Folder ends in it), Name.
QString JoinPath(const QString& Folder, const QString& Name);

struct TFileItem {
    QString Path;  // the full path as the search produced it

    // The name with extension, without folder: the list's caption.
    QString Caption() const { return NamePart(Path); }
    QStringView CaptionView() const { return NameView(Path); }
    // The path up to its last "/", without it ("/" for a file in the root).
    QString Folder() const { return FolderPart(Path); }

    static TFileItem FromPath(const QString& Path) { return {Path}; }
};

class TFileListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum TRole { PathRole = Qt::UserRole + 1, FolderRole };

    using QAbstractListModel::QAbstractListModel;
    ~TFileListModel() override;

    int rowCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    int Count() const { return Size; }
    const TFileItem& Item(int Row) const {
        return Blocks[size_t(Row) >> kBlockBits][size_t(Row) & kBlockMask];
    }

    void Clear();
    // Appends items made from Paths, in order, as one insertion.
    void Append(QStringList Paths);

  private:
    static constexpr int kBlockBits = 12;  // 4,096 items a block
    static constexpr size_t kBlockMask = (size_t(1) << kBlockBits) - 1;
    using TBlock = std::unique_ptr<TFileItem[]>;

    std::vector<TBlock> Blocks;
    int Size = 0;
    std::thread Disposer;  // frees the blocks of the last long list cleared
};
