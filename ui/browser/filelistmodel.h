#pragma once
// The items of the file list FileLB: the full path of each file, whose name
// part is the caption, and, once read, the file's tag for the tag columns.
// A list whose tag columns are hidden holds no tags (no second string per
// item either: a list of 100,000 files keeps 100,000 strings and a null
// pointer each). Items are copied cheaply (a batch takes its own list): the
// tag is shared, never changed once read.
//
// The items lie in blocks of a fixed size, so that a growing list never moves
// what it holds (one array of a million items would be copied into fresh
// memory each time it doubles, with the window waiting). Clearing a long list
// hands its blocks to a thread of their own to be freed: freeing a million
// strings takes longer than the window may stand still.
//
// Columns. The model has one column per field the list can show (TListColumn);
// the view shows the name column and those the user has chosen. Cells of the
// tag columns are empty until the row's tag is read (SetTags). A file whose
// tag cannot be read shows its status text in the title column, as the tag
// panel shows it in the comment box.
//
// Sorting. Sort() puts the rows in the order of a column: numbers (year,
// track, size) as numbers, text with Russian collation (file names with their
// numbers taken as numbers, so "2 ..." comes before "10 ..."), and an empty
// value last in either direction; equal values keep their order. The rows are
// moved for good, so the list order that every command works in is the order
// the user sees; selected rows stay selected (persistent indexes move along).
// Each item keeps the number it was appended under (its serial), so a tag
// read for a row before a sort finds its row after it.

#include "songinfo.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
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

enum TListColumn : int {
    lcName,
    lcTitle,
    lcArtist,
    lcAlbum,
    lcYear,
    lcTrack,
    lcGenre,
    lcComment,
    lcId3v2,
    lcFolder,
    lcSize,
    lcCount
};

// The column's heading ("Исполнитель") and its key in the settings ("artist").
QString ColumnTitle(int Column);
QString ColumnKey(int Column);
int ColumnOfKey(QStringView Key);  // -1 for an unknown key
// Whether the column's cells come from reading the file's tag.
bool IsTagColumn(int Column);

// What the ID3v2 column shows of a file.
enum class TId3v2Cell : quint8 { Unknown, Absent, Unreadable, Agrees, Differs };

// One file's tag as the tag columns show it.
struct TRowTags {
    TSongInfo Song;
    qint64 Size = -1;  // bytes; -1 when the file could not be opened
    TId3v2Cell Id3v2 = TId3v2Cell::Unknown;
};

struct TFileItem {
    QString Path;                          // the full path as the search produced it
    std::shared_ptr<const TRowTags> Tags;  // null until read
    quint32 Serial = 0;                    // its place in the order it was appended

    // The name with extension, without folder: the list's caption.
    QString Caption() const { return NamePart(Path); }
    QStringView CaptionView() const { return NameView(Path); }
    // The path up to its last "/", without it ("/" for a file in the root).
    QString Folder() const { return FolderPart(Path); }

    static TFileItem FromPath(const QString& Path) { return {Path, nullptr, 0}; }
};

class TFileListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum TRole { PathRole = Qt::UserRole + 1, FolderRole };

    using QAbstractTableModel::QAbstractTableModel;
    ~TFileListModel() override;

    QModelIndex index(int Row, int Column = 0, const QModelIndex& Parent = {}) const override;
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    int Count() const { return Size; }
    const TFileItem& Item(int Row) const {
        return Blocks[size_t(Row) >> kBlockBits][size_t(Row) & kBlockMask];
    }

    void Clear();
    // Appends items made from Paths, in order, as one insertion.
    void Append(QStringList Paths);

    // ---- tags
    // The row of the item appended as Serial; -1 when there is none.
    int RowOfSerial(quint32 Serial) const;
    // Stores the tag read for Row and tells the views (a batch of rows tells
    // them once: see EndTagUpdate).
    void SetTags(int Row, std::shared_ptr<const TRowTags> Tags);
    // Forgets the tag of Row: its tag cells are empty until it is read again.
    void ForgetTags(int Row);
    // The rows whose cells changed since the last call are repainted.
    void EndTagUpdate();
    int TagsRead() const { return ReadCount; }
    // The text of a cell as the list shows it.
    QString CellText(int Row, int Column) const;

    // ---- sorting
    // Puts the rows in Column's order (see above); the tags of a tag column
    // must be read first (rows without them sort as empty).
    void Sort(int Column, Qt::SortOrder Order);

    // How the ID3v2 and size cells are worded: the same words as the tag
    // panel's (set by the window; without them the cells are empty).
    std::function<QString(TId3v2Cell)> Id3v2Text;
    std::function<QString(double SizeMB)> SizeText;

  private:
    static constexpr int kBlockBits = 12;  // 4,096 items a block
    static constexpr size_t kBlockMask = (size_t(1) << kBlockBits) - 1;
    using TBlock = std::unique_ptr<TFileItem[]>;
    TFileItem& At(int Row) { return Blocks[size_t(Row) >> kBlockBits][size_t(Row) & kBlockMask]; }

    std::vector<TBlock> Blocks;
    int Size = 0;
    int ReadCount = 0;
    // Row of each serial once the rows were sorted; empty while they are in
    // the order they were appended (serial = row).
    std::vector<int> SerialRows;
    int ChangedFirst = -1;  // rows whose cells changed, not yet told
    int ChangedLast = -1;
    std::thread Disposer;  // frees the blocks of the last long list cleared
};
