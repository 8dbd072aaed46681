#pragma once
// The folder tree's model: the computer at the top, the drives (mounted volumes,
// see service.h) below it, and their folders, listed lazily when a node is
// first expanded. Folders only; hidden folders included; sorted by name without
// regard to case. It does not watch the disk.
//
// The computer node shows "Мой компьютер" and reports the path "My Computer",
// the text the file list recognises, whatever the display name.

#include "browser/service.h"

#include <QAbstractItemModel>

#include <memory>
#include <vector>

class TFolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum TRole { PathRole = Qt::UserRole + 1 };

    // Drives: the volumes under the computer node (GetDrives() when omitted).
    explicit TFolderTreeModel(QObject* Parent = nullptr);
    TFolderTreeModel(const TDrives& Drives, QObject* Parent);
    ~TFolderTreeModel() override;

    QModelIndex index(int Row, int Column, const QModelIndex& Parent = {}) const override;
    QModelIndex parent(const QModelIndex& Child) const override;
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    bool hasChildren(const QModelIndex& Parent = {}) const override;
    bool canFetchMore(const QModelIndex& Parent) const override;
    void fetchMore(const QModelIndex& Parent) override;

    QModelIndex ComputerIndex() const;
    // The path of a node: "My Computer" for the computer, the folder's path otherwise.
    QString PathOf(const QModelIndex& Index) const;
    // The node of an existing folder, listing the folders on the way; invalid
    // when the folder is not found under any drive.
    QModelIndex IndexOfPath(const QString& Path);
    const TDrives& Drives() const { return DriveList; }

  private:
    struct TNode;
    TNode* NodeOf(const QModelIndex& Index) const;
    QModelIndex IndexOf(TNode* Node) const;
    void Fetch(TNode* Node, const QModelIndex& Index);

    std::unique_ptr<TNode> Root;
    TDrives DriveList;
};
