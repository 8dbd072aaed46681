#pragma once
// The items of the file list FileLB: caption, full path and folder of each file.
// The list holds nothing else (no cached tags).

#include <QAbstractListModel>
#include <QStringList>

#include <vector>

struct TFileItem {
    QString Caption;  // the name with extension, without folder
    QString Path;     // the full path as the search produced it
    QString Folder;   // the path up to its last "/", without it ("/" for a file in the root)

    static TFileItem FromPath(const QString& Path);
};

// The name part of a path: the text after the last "/".
QString NamePart(const QString& Path);
// The folder part of a path: everything before the last "/", or "/" when that
// "/" is the root itself; empty for a path without "/".
QString FolderPart(const QString& Path);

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
