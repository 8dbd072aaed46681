/*
 * Holds the file list as a flat Qt table: one row per path, one column per field, with tags
 * attached to the rows later. Paths enter through Append, which gives each item a serial;
 * RowOfSerial turns a serial into the present row, and SetTags stores a tag there. A batch of
 * SetTags calls must end with EndTagUpdate, which sends one dataChanged for the batch. Sort moves
 * the items themselves and rebuilds the serial table; Clear starts the numbering again from zero.
 * Long lists are freed on the Disposer thread, which is joined before it is started again or
 * destroyed.
 */
#include "browser/filelistmodel.h"

#include "cp1251.h"

#include <QCollator>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <climits>
#include <numeric>

#include <malloc.h>

// The result points into the caller's text and must not outlive it. Without a "/" lastIndexOf
// gives -1, so the view starts at 0 and covers the whole path; a path ending in "/" gives an empty
// name.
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
    // "/music/a.mp3" gives "/music". For "/a.mp3" the slash is at 0 and left(0) would be empty, so
    // the root is returned by name.
    return Slash == 0 ? QStringLiteral("/") : Path.left(Slash);
}

QString JoinPath(const QString& Folder, const QString& Name) {
    return Folder.endsWith(QLatin1Char('/')) ? Folder + Name : Folder + QLatin1Char('/') + Name;
}

namespace {

struct TColumnInfo {
    const char* Key;
    const char16_t* Title;
};

// Indexed by TListColumn: the entries must stand in the order of the enum, since the lookups below
// take the position for the column number.
const TColumnInfo kColumns[lcCount] = {
    {"name", u"Файл"},          {"title", u"Название"},
    {"artist", u"Исполнитель"}, {"album", u"Альбом"},
    {"year", u"Год"},           {"track", u"Трек"},
    {"genre", u"Жанр"},         {"comment", u"Комментарий"},
    {"id3v2", u"ID3v2"},        {"folder", u"Папка"},
    {"size", u"Размер"},
};

bool ValidColumn(int Column) {
    return Column >= 0 && Column < lcCount;
}

}  // namespace

QString ColumnTitle(int Column) {
    return ValidColumn(Column) ? QString::fromUtf16(kColumns[Column].Title) : QString();
}

QString ColumnKey(int Column) {
    return ValidColumn(Column) ? QString::fromLatin1(kColumns[Column].Key) : QString();
}

int ColumnOfKey(QStringView Key) {
    for (int c = 0; c < lcCount; ++c) {
        if (Key == QLatin1String(kColumns[c].Key)) {
            return c;
        }
    }
    return -1;
}

// Size and ID3v2 count as tag columns too: their values lie in TRowTags and are missing until
// SetTags delivers one.
bool IsTagColumn(int Column) {
    return ValidColumn(Column) && Column != lcName && Column != lcFolder;
}

TFileListModel::~TFileListModel() {
    // Destroying a std::thread that is still joinable ends the program, so a running disposal is
    // waited for.
    if (Disposer.joinable()) {
        Disposer.join();
    }
}

QModelIndex TFileListModel::index(int Row, int Column, const QModelIndex& Parent) const {
    if (Parent.isValid() || Row < 0 || Row >= Size || !ValidColumn(Column)) {
        return {};
    }
    return createIndex(Row, Column);
}

int TFileListModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : Size;
}

int TFileListModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : lcCount;
}

// data() shows this text and Sort() orders the text columns by it, so a new wording here can also
// change the order of the rows. Row must be a valid row: Item does not check it.
QString TFileListModel::CellText(int Row, int Column) const {
    const TFileItem& It = Item(Row);
    if (Column == lcName) {
        return It.Caption();
    }
    if (Column == lcFolder) {
        return It.Folder();
    }
    if (!It.Tags) {
        return {};
    }
    const TSongInfo& Song = It.Tags->Song;
    switch (Column) {
        case lcTitle:
            // A file that cannot be read shows why, as the tag panel does.
            if (!Song.HasTag && (Song.Status == ssNotMp3 || Song.Status == ssNoAccess ||
                                 Song.Status == ssNotFound)) {
                return Cp1251::Decode(Song.Comment.text());
            }
            return Song.HasTag ? Cp1251::Decode(Song.Title.text()) : QString();
        case lcArtist:
            return Song.HasTag ? Cp1251::Decode(Song.Artist.text()) : QString();
        case lcAlbum:
            return Song.HasTag ? Cp1251::Decode(Song.Album.text()) : QString();
        case lcYear:
            return Song.HasTag ? Cp1251::Decode(Song.Year.text()) : QString();
        case lcComment:
            // The status text of an unreadable file lies in Song.Comment as well; the HasTag test
            // keeps it out of this column.
            return Song.HasTag ? Cp1251::Decode(Song.Comment.text()) : QString();
        case lcTrack:
            // Track 0 counts as no number, here and in Sort.
            return Song.HasTag && Song.Track != 0 ? QString::number(Song.Track) : QString();
        case lcGenre:
            return Song.HasTag ? Song.Genre : QString();
        case lcId3v2:
            return Id3v2Text ? Id3v2Text(It.Tags->Id3v2) : QString();
        case lcSize:
            return It.Tags->Size >= 0 && SizeText ? SizeText(Song.SizeMB) : QString();
        default:
            return {};
    }
}

QVariant TFileListModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= Size) {
        return {};
    }
    switch (Role) {
        case Qt::DisplayRole:
            return CellText(Index.row(), Index.column());
        case PathRole:
            return Item(Index.row()).Path;
        case FolderRole:
            return Item(Index.row()).Folder();
        case Qt::TextAlignmentRole:
            if (Index.column() == lcTrack || Index.column() == lcSize) {
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            }
            return {};
        default:
            return {};
    }
}

QVariant TFileListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || !ValidColumn(Section)) {
        return {};
    }
    if (Role == Qt::DisplayRole) {
        return ColumnTitle(Section);
    }
    return {};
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
    // The blocks are only moved aside during the reset, so the views learn of the empty list
    // before the slow freeing begins.
    Old.swap(Blocks);
    const int OldSize = Size;
    Size = 0;
    ReadCount = 0;
    // Append numbers from Size, so serials restart at 0; an empty table again means that serial
    // and row are equal.
    SerialRows.clear();
    SerialRows.shrink_to_fit();
    // A range left from an unfinished tag batch would name rows that are gone.
    ChangedFirst = ChangedLast = -1;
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
    // that thread, and each fill's walk may take another arena. The trim
    // gives back the free pages inside every arena and the main arena's
    // end; how much a thread's arena keeps at its end is bounded where the
    // application starts (see platform/application.cpp). Without both the
    // resident memory grew by a tenth to a quarter over five refreshes of
    // 100,000 files.
    Disposer = std::thread([Blocks = std::move(Old)]() mutable {
        // The strings must be freed before the trim, which can give back only pages that are
        // already free.
        Blocks.clear();
        ::malloc_trim(0);
    });
}

void TFileListModel::Append(QStringList Paths) {
    if (Paths.isEmpty()) {
        return;
    }
    const int First = Size;
    // Qt expects the last row inclusive: 5 paths added to 10 rows announce rows 10 to 14.
    beginInsertRows({}, First, First + int(Paths.size()) - 1);
    for (QString& P : Paths) {
        // Slot is 0 at rows 0, 4096, 8192 and so on, where the last block is full and a new one is
        // begun.
        const size_t Slot = size_t(Size) & kBlockMask;
        if (Slot == 0) {
            Blocks.push_back(std::make_unique<TFileItem[]>(kBlockMask + 1));
        }
        TFileItem& It = Blocks.back()[Slot];
        It.Path = std::move(P);
        It.Serial = quint32(Size);
        // After a sort the table has one entry per row, and a new item's serial equals its row, so
        // the pushed entry lands at index Serial. An empty table must stay empty, because
        // RowOfSerial reads it as unsorted.
        if (!SerialRows.empty()) {
            SerialRows.push_back(Size);
        }
        ++Size;
    }
    endInsertRows();
}

int TFileListModel::RowOfSerial(quint32 Serial) const {
    if (SerialRows.empty()) {
        return Serial < quint32(Size) ? int(Serial) : -1;
    }
    return Serial < SerialRows.size() ? SerialRows[Serial] : -1;
}

void TFileListModel::SetTags(int Row, std::shared_ptr<const TRowTags> Tags) {
    if (Row < 0 || Row >= Size) {
        return;
    }
    TFileItem& It = At(Row);
    // A first tag adds 1 - 0, forgetting one adds 0 - 1, and replacing a tag or clearing an empty
    // row adds 0. This has to precede the move below, which leaves Tags null.
    ReadCount += (It.Tags ? 0 : 1) - (Tags ? 0 : 1);
    It.Tags = std::move(Tags);
    // Widens one range over the batch: rows 7, 3 and 9 give 3 to 9. The rows between are announced
    // too, though unchanged.
    ChangedFirst = ChangedFirst < 0 ? Row : std::min(ChangedFirst, Row);
    ChangedLast = std::max(ChangedLast, Row);
}

void TFileListModel::ForgetTags(int Row) {
    SetTags(Row, nullptr);
}

void TFileListModel::EndTagUpdate() {
    if (ChangedFirst < 0) {
        return;
    }
    // The range is reset before the signal, so a SetTags call made from a connected slot starts a
    // new range. The name column is left out below, as a tag does not alter it.
    const int First = std::exchange(ChangedFirst, -1);
    const int Last = std::exchange(ChangedLast, -1);
    emit dataChanged(index(First, lcTitle), index(Last, lcCount - 1), {Qt::DisplayRole});
}

namespace {

// Marks a row without a value. Sort tests for it by name, because comparing it as a number would
// put it first in descending order.
constexpr qint64 kEmptyKey = LLONG_MAX;

QCollator RussianCollator(bool Numbers) {
    QCollator C{QLocale(QLocale::Russian, QLocale::Russia)};
    C.setCaseSensitivity(Qt::CaseInsensitive);
    C.setNumericMode(Numbers);
    return C;
}

// The rank of each text among the distinct texts in collation order; an empty
// text gets kEmptyKey. Collating each distinct text once keeps the sort of a
// list with few artists and many files fast.
std::vector<qint64> TextRanks(const std::vector<QString>& Texts, bool Numbers) {
    // Example: "Б", "А", "", "Б" give Values {"Б", "А"} and Of {0, 1, -1, 0}; the sorted Order is
    // {1, 0}, so the result is 1, 0, kEmptyKey, 1.
    QHash<QString, int> Distinct;
    std::vector<QString> Values;
    std::vector<int> Of(Texts.size(), -1);
    for (size_t i = 0; i < Texts.size(); ++i) {
        if (Texts[i].isEmpty()) {
            continue;
        }
        auto Found = Distinct.constFind(Texts[i]);
        if (Found == Distinct.constEnd()) {
            Found = Distinct.insert(Texts[i], int(Values.size()));
            Values.push_back(Texts[i]);
        }
        Of[i] = *Found;
    }
    const QCollator Collator = RussianCollator(Numbers);
    std::vector<QCollatorSortKey> Keys;
    Keys.reserve(Values.size());
    for (const QString& V : Values) {
        // A sort key does the costly part of the collation once per text instead of once per
        // comparison.
        Keys.push_back(Collator.sortKey(V));
    }
    std::vector<int> Order(Values.size());
    std::iota(Order.begin(), Order.end(), 0);
    // Texts that the collator finds equal still get separate ranks, in the order of their first
    // appearance.
    std::stable_sort(Order.begin(), Order.end(),
                     [&](int A, int B) { return Keys[size_t(A)].compare(Keys[size_t(B)]) < 0; });
    std::vector<qint64> Rank(Values.size());
    for (size_t r = 0; r < Order.size(); ++r) {
        Rank[size_t(Order[r])] = qint64(r);
    }
    std::vector<qint64> Result(Texts.size(), kEmptyKey);
    for (size_t i = 0; i < Texts.size(); ++i) {
        if (Of[i] >= 0) {
            Result[i] = Rank[size_t(Of[i])];
        }
    }
    return Result;
}

}  // namespace

// Works in two stages: each row is first reduced to one integer key, then the rows are ordered by
// key and moved. Fewer than two rows need no move, and the serial table is then left as it is.
void TFileListModel::Sort(int Column, Qt::SortOrder Order) {
    if (!ValidColumn(Column) || Size < 2) {
        return;
    }
    const size_t N = size_t(Size);
    std::vector<qint64> Key(N, kEmptyKey);
    if (Column == lcTrack || Column == lcSize) {
        for (size_t r = 0; r < N; ++r) {
            const TRowTags* T = Item(int(r)).Tags.get();
            if (!T) {
                continue;
            }
            if (Column == lcTrack && T->Song.HasTag && T->Song.Track != 0) {
                Key[r] = T->Song.Track;
            } else if (Column == lcSize && T->Size >= 0) {
                // Compares exact bytes, not the worded size, so files that show the same text are
                // still told apart.
                Key[r] = T->Size;
            }
        }
    } else {
        std::vector<QString> Texts(N);
        for (size_t r = 0; r < N; ++r) {
            Texts[r] = CellText(int(r), Column);
        }
        if (Column == lcYear) {
            // Years that are numbers first, as numbers; other texts after them.
            std::vector<QString> Others(N);
            for (size_t r = 0; r < N; ++r) {
                bool IsNumber = false;
                const qint64 Year = Texts[r].trimmed().toLongLong(&IsNumber);
                // "1999" becomes key 1999. A negative number, or a text such as "1999-05", is
                // ranked as text.
                if (IsNumber && Year >= 0) {
                    Key[r] = Year;
                } else {
                    Others[r] = Texts[r];
                }
            }
            const std::vector<qint64> Ranks = TextRanks(Others, false);
            for (size_t r = 0; r < N; ++r) {
                if (Ranks[r] != kEmptyKey) {
                    // The offset of 2 to the power 40 lifts the ranks above ordinary year numbers:
                    // the first other text gets 1099511627776, far behind 1999. Numbers and empty
                    // years have kEmptyKey in Ranks and are passed over.
                    Key[r] = (qint64(1) << 40) + Ranks[r];
                }
            }
        } else {
            Key = TextRanks(Texts, Column == lcName);
        }
    }

    std::vector<int> NewOrder(N);  // NewOrder[new row] = old row
    std::iota(NewOrder.begin(), NewOrder.end(), 0);
    const bool Up = Order == Qt::AscendingOrder;
    // Descending order swaps the comparison instead of reversing the result, so that equal rows
    // keep their order in both directions. Two empty rows compare as equal, as a sort predicate
    // requires.
    std::stable_sort(NewOrder.begin(), NewOrder.end(), [&](int A, int B) {
        const qint64 KA = Key[size_t(A)];
        const qint64 KB = Key[size_t(B)];
        if (KA == kEmptyKey || KB == kEmptyKey) {
            return KA != kEmptyKey && KB == kEmptyKey;  // empty values last either way
        }
        return Up ? KA < KB : KB < KA;
    });

    // Must be sent before a row moves: in answer, views and selection models save their places as
    // persistent indexes.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> NewRowOf(N);
    for (size_t r = 0; r < N; ++r) {
        // The inverse of NewOrder: {2, 0, 1} gives {1, 2, 0}, so old row 0 is now row 1.
        NewRowOf[size_t(NewOrder[r])] = int(r);
    }
    std::vector<TBlock> Sorted;
    Sorted.reserve(Blocks.size());
    for (size_t r = 0; r < N; ++r) {
        const size_t Slot = r & kBlockMask;
        if (Slot == 0) {
            Sorted.push_back(std::make_unique<TFileItem[]>(kBlockMask + 1));
        }
        // NewOrder names each old row once, so no item is moved from twice. The item takes its
        // Serial along.
        Sorted.back()[Slot] = std::move(At(NewOrder[r]));
    }
    Blocks.swap(Sorted);
    // The serials of N rows are exactly 0 to N - 1, so each entry gets filled. From now on the
    // table is in use until Clear.
    SerialRows.assign(N, -1);
    for (size_t r = 0; r < N; ++r) {
        SerialRows[Item(int(r)).Serial] = int(r);
    }
    // Fetched after layoutAboutToBeChanged, so that indexes saved in answer to it are included.
    const QModelIndexList Old = persistentIndexList();
    QModelIndexList New;
    New.reserve(Old.size());
    for (const QModelIndex& I : Old) {
        New.append(createIndex(NewRowOf[size_t(I.row())], I.column()));
    }
    changePersistentIndexList(Old, New);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // The old blocks are empty shells by now; freed here (a long list's on the
    // side, as in Clear).
    if (Size >= 64 * 1024) {
        if (Disposer.joinable()) {
            Disposer.join();
        }
        Disposer = std::thread([Blocks = std::move(Sorted)]() mutable { Blocks.clear(); });
    }
}
