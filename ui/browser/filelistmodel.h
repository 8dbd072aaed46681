#pragma once
// The items of the file list FileLB: the full path of each file, whose name
// part is the caption. The list holds nothing else (no cached tags, no second
// string per item: a list of 100,000 files keeps 100,000 strings).

#include <QAbstractListModel>
#include <QStringList>

#include <vector>

// The name part of a path: the text after the last "/".
QStringView NameView(QStringView Path);
QString NamePart(const QString& Path);
// The folder part of a path: everything before the last "/", or "/" when that
// "/" is the root itself; empty for a path without "/".
QString FolderPart(const QString& Path);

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

    int rowCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    int Count() const { return int(Items.size()); }
    const TFileItem& Item(int Row) const { return Items[size_t(Row)]; }

    void Clear();
    // Appends items made from Paths, in order, as one insertion.
    void Append(const QStringList& Paths);

  private:
    std::vector<TFileItem> Items;
};
