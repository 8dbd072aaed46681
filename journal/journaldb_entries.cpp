// TJournalDb's entries: each operation's table of them (journaldb_p.h), the
// writes of a running command into it, its reads for the history, the repair
// and the undo, the prune of old operations with their tables, and the
// upgrade of a journal that kept every operation's entries in one table.
#include "journaldb.h"
#include "journaldb_p.h"

using namespace JournalDbSql;

namespace {

// The file is shrunk after a prune once its free pages are a quarter of it or more.
constexpr qint64 kFreeShareToShrink = 4;

// The columns of an entry, in the order of the entries' tables (and of the
// one table of version 4).
const char* const kEntryColumns =
    "seq, kind, made, path, new_path, dev, ino, size, mtime, mode, links, at, old, new, "
    "new_size, start_old, start_new, new_dev, new_ino";

}  // namespace

bool TJournalDb::InsertEntry(qint64 Op, qint64 Seq, const TChange& C) {
    sqlite3_stmt* St = Prepared(kInsertEntry,
                                "INSERT INTO %T(seq, kind, path, new_path, dev, ino, "
                                "size, mtime, mode, links, at, old, new, new_size, start_old, "
                                "start_new, new_dev, new_ino) "
                                "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                Op);
    if (!St) {
        return false;
    }
    sqlite3_bind_int64(St, 1, Seq);
    sqlite3_bind_int(St, 2, int(C.Kind));
    BindBlob(St, 3, C.Path);
    BindBlob(St, 4, C.NewPath, true);
    sqlite3_bind_int64(St, 5, qint64(C.File.Device));
    sqlite3_bind_int64(St, 6, qint64(C.File.Inode));
    sqlite3_bind_int64(St, 7, C.File.Size);
    sqlite3_bind_int64(St, 8, C.File.MTimeNs);
    sqlite3_bind_int(St, 9, int(C.File.Mode));
    sqlite3_bind_int(St, 10, int(C.File.Links));
    sqlite3_bind_int64(St, 11, C.At);
    if (C.Kind == TChangeKind::Rename && !C.New.isEmpty()) {
        BindBlob(St, 13, C.New);  // the temporary name of a change of letter case
    }
    if (C.Kind == TChangeKind::Write || C.Kind == TChangeKind::Replace) {
        BindBlob(St, 12, C.Old);
        BindBlob(St, 13, C.New);
        BindBlob(St, 15, C.StartOld, true);
        BindBlob(St, 16, C.StartNew, true);
    }
    sqlite3_bind_int64(St, 14, C.NewSize);
    if (C.Kind == TChangeKind::Replace && C.NewFile.Inode != 0) {
        sqlite3_bind_int64(St, 17, qint64(C.NewFile.Device));
        sqlite3_bind_int64(St, 18, qint64(C.NewFile.Inode));
    }
    return Step(St);
}

bool TJournalDb::SetNewFile(qint64 Op, qint64 Seq, const Fs::TStat& NewFile) {
    sqlite3_stmt* St =
        Prepared(kSetNewFile, "UPDATE %T SET new_dev = ?, new_ino = ? WHERE seq = ?", Op);
    if (!St) {
        return false;
    }
    sqlite3_bind_int64(St, 1, qint64(NewFile.Device));
    sqlite3_bind_int64(St, 2, qint64(NewFile.Inode));
    sqlite3_bind_int64(St, 3, Seq);
    return Step(St);
}

bool TJournalDb::MarkNotMade(qint64 Op, qint64 Seq) {
    sqlite3_stmt* St = Prepared(kMarkNotMade, "UPDATE %T SET made = 0 WHERE seq = ?", Op);
    if (!St) {
        return false;
    }
    sqlite3_bind_int64(St, 1, Seq);
    return Step(St);
}

bool TJournalDb::EntryPaths(
    qint64 Op,
    const std::function<bool(const QByteArray& Path, const QByteArray& NewPath)>& Visit) {
    sqlite3_stmt* St =
        Prepared(kEntryPaths, "SELECT path, new_path, kind FROM %T ORDER BY seq", Op);
    if (!St) {
        // Pruned (by another process) since its operation was read: no entries.
        return HasNoEntries(Op);
    }
    int Rc = 0;
    while ((Rc = sqlite3_step(St)) == SQLITE_ROW) {
        const auto Kind = TChangeKind(sqlite3_column_int(St, 2));
        if (Kind == TChangeKind::Mode) {
            continue;
        }
        const bool Moved = Kind == TChangeKind::Rename || Kind == TChangeKind::Trash;
        if (!Visit(BlobColumn(St, 0), Moved ? BlobColumn(St, 1) : QByteArray())) {
            Rc = SQLITE_DONE;
            break;
        }
    }
    sqlite3_reset(St);
    if (Rc == SQLITE_DONE) {
        return true;
    }
    Fail(Rc);
    return HasNoEntries(Op);
}

std::vector<TEntryRow> TJournalDb::Entries(qint64 Op) {
    std::vector<TEntryRow> Rows;
    if (const std::optional<TOperationRow> Row = Operation(Op)) {
        Rows.reserve(size_t(std::max(Row->Files, 0)));
    }
    sqlite3_stmt* St = Prepared(kEntries,
                                "SELECT seq, made, kind, path, new_path, dev, ino, size, mtime, "
                                "mode, links, at, old, new, new_size, start_old, start_new, "
                                "coalesce(new_dev, 0), coalesce(new_ino, 0) FROM %T ORDER BY seq",
                                Op);
    if (!St) {
        (void)HasNoEntries(Op);
        return Rows;
    }
    int Rc = 0;
    while ((Rc = sqlite3_step(St)) == SQLITE_ROW) {
        TEntryRow Row;
        Row.Seq = sqlite3_column_int64(St, 0);
        Row.Made = sqlite3_column_int(St, 1) != 0;
        TChange& C = Row.Change;
        C.Kind = TChangeKind(sqlite3_column_int(St, 2));
        C.Path = BlobColumn(St, 3);
        C.NewPath = BlobColumn(St, 4);
        C.File.Device = quint64(sqlite3_column_int64(St, 5));
        C.File.Inode = quint64(sqlite3_column_int64(St, 6));
        C.File.Size = sqlite3_column_int64(St, 7);
        C.File.MTimeNs = sqlite3_column_int64(St, 8);
        C.File.Mode = quint32(sqlite3_column_int(St, 9));
        C.File.Links = quint32(sqlite3_column_int(St, 10));
        C.At = sqlite3_column_int64(St, 11);
        C.Old = BlobColumn(St, 12);
        C.New = BlobColumn(St, 13);
        C.NewSize = sqlite3_column_int64(St, 14);
        C.StartOld = BlobColumn(St, 15);
        C.StartNew = BlobColumn(St, 16);
        C.NewFile.Device = quint64(sqlite3_column_int64(St, 17));
        C.NewFile.Inode = quint64(sqlite3_column_int64(St, 18));
        Rows.push_back(std::move(Row));
    }
    sqlite3_reset(St);
    if (Rc != SQLITE_DONE) {
        Fail(Rc);
        (void)HasNoEntries(Op);
    }
    return Rows;
}

std::vector<TReplacementRow> TJournalDb::Replacements(qint64 AfterOp) {
    AwaitWriter();
    std::vector<TReplacementRow> List;
    // The operations after AfterOp, each one's entries in its own table.
    std::vector<qint64> Later;
    sqlite3_stmt* St = nullptr;
    int Rc = sqlite3_prepare_v2(Db, "SELECT id FROM operations WHERE id > ? ORDER BY id", -1, &St,
                                nullptr);
    if (Rc != SQLITE_OK) {
        Fail(Rc);
        return List;
    }
    sqlite3_bind_int64(St, 1, AfterOp);
    while ((Rc = sqlite3_step(St)) == SQLITE_ROW) {
        Later.push_back(sqlite3_column_int64(St, 0));
    }
    sqlite3_finalize(St);
    if (Rc != SQLITE_DONE) {
        Fail(Rc);
        return List;
    }
    for (const qint64 Op : Later) {
        const QByteArray Sql =
            ForEntriesOf(Op,
                         "SELECT dev, ino, new_dev, new_ino FROM %T WHERE kind = ? AND made = 1 "
                         "AND new_ino IS NOT NULL ORDER BY seq");
        Rc = sqlite3_prepare_v2(Db, Sql.constData(), -1, &St, nullptr);
        if (Rc != SQLITE_OK) {
            Fail(Rc);
            if (HasNoEntries(Op)) {
                continue;  // pruned since it was listed
            }
            return List;
        }
        sqlite3_bind_int(St, 1, int(TChangeKind::Replace));
        while ((Rc = sqlite3_step(St)) == SQLITE_ROW) {
            TReplacementRow Row;
            Row.Old.Device = quint64(sqlite3_column_int64(St, 0));
            Row.Old.Inode = quint64(sqlite3_column_int64(St, 1));
            Row.New.Device = quint64(sqlite3_column_int64(St, 2));
            Row.New.Inode = quint64(sqlite3_column_int64(St, 3));
            Row.Op = Op;
            List.push_back(Row);
        }
        sqlite3_finalize(St);
        if (Rc != SQLITE_DONE) {
            Fail(Rc);
            return List;
        }
    }
    return List;
}

bool TJournalDb::Prune(int MaxOperations, qint64 MaxBytes) {
    // The ended operations from the newest back; everything past the limits goes.
    AwaitWriter();
    sqlite3_stmt* St = nullptr;
    int Rc = sqlite3_prepare_v2(
        Db, "SELECT id, bytes FROM operations WHERE ended IS NOT NULL ORDER BY id DESC", -1, &St,
        nullptr);
    if (Rc != SQLITE_OK) {
        return Fail(Rc);
    }
    QList<qint64> Doomed;
    int Kept = 0;
    qint64 Bytes = 0;
    while ((Rc = sqlite3_step(St)) == SQLITE_ROW) {
        const qint64 Id = sqlite3_column_int64(St, 0);
        Bytes += sqlite3_column_int64(St, 1);
        if (Kept > 0 && (Kept >= MaxOperations || Bytes > MaxBytes)) {
            Doomed.append(Id);
        } else {
            ++Kept;
        }
    }
    sqlite3_finalize(St);
    if (Rc != SQLITE_DONE) {
        return Fail(Rc);
    }
    if (Doomed.isEmpty()) {
        return true;
    }
    // Once one operation is past a limit, so are all older ended ones: Doomed
    // holds each of them. Each one's entries go with their table: dropping it
    // puts its pages on the free list without writing them again, where
    // deleting the rows wrote each page once more into the log and the
    // checkpoint (some 4 MB for a batch of 10,000 files, at every command of
    // a full journal).
    bool Ok = Begin();
    for (qsizetype i = 0; Ok && i < Doomed.size(); ++i) {
        Ok = DropOperation(Doomed[i]);
    }
    Ok = Ok && CommitTransaction();
    if (!Ok) {
        Rollback();
        return false;
    }
    // The freed pages are reused by the next commands. The file gives them
    // back only when they are a large share of it (the limits were lowered, a
    // large command went): with a journal full at its limits, each command
    // frees about as much as the next one adds, and giving that back every
    // time moved the newest command's pages down the file and wrote them again.
    const qint64 Free = PragmaValue("PRAGMA freelist_count");
    const qint64 Pages = PragmaValue("PRAGMA page_count");
    if (Free > 0 && Free * kFreeShareToShrink >= Pages) {
        Exec("PRAGMA incremental_vacuum");
    }
    return true;
}

bool TJournalDb::DeleteOperation(qint64 Op) {
    return DropOperation(Op);
}

bool TJournalDb::DropOperation(qint64 Op) {
    const QByteArray Drop = "DROP TABLE IF EXISTS " + EntriesOf(Op);
    if (!Exec(Drop.constData())) {
        return false;
    }
    for (const char* Sql :
         {"DELETE FROM volumes WHERE op = ?", "DELETE FROM operations WHERE id = ?"}) {
        sqlite3_stmt* Del = nullptr;
        const int Rc = sqlite3_prepare_v2(Db, Sql, -1, &Del, nullptr);
        if (Rc != SQLITE_OK) {
            return Fail(Rc);
        }
        sqlite3_bind_int64(Del, 1, Op);
        const int Step = sqlite3_step(Del);
        sqlite3_finalize(Del);
        if (Step != SQLITE_DONE) {
            return Fail(Step);
        }
    }
    return true;
}

bool TJournalDb::HasNoEntries(qint64 Op) {
    AwaitWriter();
    sqlite3_stmt* St = nullptr;
    const QByteArray Name = EntriesOf(Op);
    bool Missing = false;
    if (sqlite3_prepare_v2(Db,
                           "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?",
                           -1, &St, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(St, 1, Name.constData(), int(Name.size()), SQLITE_STATIC);
        Missing = sqlite3_step(St) == SQLITE_ROW && sqlite3_column_int(St, 0) == 0;
    }
    sqlite3_finalize(St);
    if (Missing) {
        LastProblem = {};
    }
    return Missing;
}

bool TJournalDb::SplitEntries() {
    // Version 4 kept every operation's entries in one table; each operation
    // gets its own, with its entries as they were, and the old one goes.
    std::vector<qint64> Ops;
    sqlite3_stmt* St = nullptr;
    int Rc = sqlite3_prepare_v2(Db, "SELECT id FROM operations ORDER BY id", -1, &St, nullptr);
    if (Rc != SQLITE_OK) {
        return Fail(Rc);
    }
    while ((Rc = sqlite3_step(St)) == SQLITE_ROW) {
        Ops.push_back(sqlite3_column_int64(St, 0));
    }
    sqlite3_finalize(St);
    if (Rc != SQLITE_DONE) {
        return Fail(Rc);
    }
    for (const qint64 Op : Ops) {
        const QByteArray Create = QByteArray(kEntriesTable).replace("%1", QByteArray::number(Op));
        const QByteArray Copy =
            ForEntriesOf(Op, "INSERT INTO %T(") + kEntryColumns + ") SELECT " + kEntryColumns +
            " FROM entries WHERE op = " + QByteArray::number(Op) + " ORDER BY seq";
        if (!Exec(Create.constData()) || !Exec(Copy.constData())) {
            return false;
        }
    }
    return Exec("DROP TABLE entries");
}
