#pragma once
// Journals in the layout of version 4, the last one that kept the entries of
// every operation in one table, written by that version's own SQL (not by
// the journal's code): a new one row by row, or a journal the program wrote
// moved back into that layout, for the tests of older versions that take
// columns and tables away from it.

#include "changejournal.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <vector>

namespace OldJournal {

// The tables as version 4 made them.
inline const char* const kSchema4 = R"sql(
CREATE TABLE IF NOT EXISTS operations(
  id INTEGER PRIMARY KEY,
  command TEXT NOT NULL,
  source TEXT NOT NULL,
  owner TEXT NOT NULL,
  started INTEGER NOT NULL,
  ended INTEGER,
  state INTEGER NOT NULL DEFAULT 0,
  undo_of INTEGER,
  undone_by INTEGER,
  files INTEGER NOT NULL DEFAULT 0,
  bytes INTEGER NOT NULL DEFAULT 0,
  left_alone INTEGER NOT NULL DEFAULT 0,
  selected INTEGER
);
CREATE TABLE IF NOT EXISTS entries(
  op INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  made INTEGER NOT NULL DEFAULT 1,
  path BLOB NOT NULL,
  new_path BLOB,
  dev INTEGER NOT NULL,
  ino INTEGER NOT NULL,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  mode INTEGER NOT NULL,
  links INTEGER NOT NULL DEFAULT 1,
  at INTEGER NOT NULL DEFAULT 0,
  old BLOB,
  new BLOB,
  new_size INTEGER NOT NULL DEFAULT -1,
  start_old BLOB,
  start_new BLOB,
  new_dev INTEGER,
  new_ino INTEGER,
  PRIMARY KEY(op, seq)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS volumes(
  op INTEGER NOT NULL,
  dev INTEGER NOT NULL,
  key TEXT NOT NULL,
  PRIMARY KEY(op, dev)
) WITHOUT ROWID;
)sql";

// An open database of a test; closed with the object.
class TDb {
  public:
    explicit TDb(const QString& Path) {
        if (sqlite3_open(QFile::encodeName(Path).constData(), &Db) != SQLITE_OK) {
            sqlite3_close(Db);
            Db = nullptr;
        }
    }
    ~TDb() { sqlite3_close(Db); }
    TDb(const TDb&) = delete;
    TDb& operator=(const TDb&) = delete;
    explicit operator bool() const { return Db != nullptr; }
    sqlite3* Handle() const { return Db; }
    bool Exec(const QByteArray& Sql) {
        return Db && sqlite3_exec(Db, Sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // The first column of the first row (-1: none).
    qint64 Number(const QByteArray& Sql) {
        sqlite3_stmt* St = nullptr;
        qint64 Value = -1;
        if (Db && sqlite3_prepare_v2(Db, Sql.constData(), -1, &St, nullptr) == SQLITE_OK &&
            sqlite3_step(St) == SQLITE_ROW) {
            Value = sqlite3_column_int64(St, 0);
        }
        sqlite3_finalize(St);
        return Value;
    }
    std::vector<qint64> Numbers(const QByteArray& Sql) {
        std::vector<qint64> Values;
        sqlite3_stmt* St = nullptr;
        if (Db && sqlite3_prepare_v2(Db, Sql.constData(), -1, &St, nullptr) == SQLITE_OK) {
            while (sqlite3_step(St) == SQLITE_ROW) {
                Values.push_back(sqlite3_column_int64(St, 0));
            }
        }
        sqlite3_finalize(St);
        return Values;
    }

  private:
    sqlite3* Db = nullptr;
};

// A new journal of version 4, as that version made it: its page size and
// vacuum mode, the write-ahead log, an identity in its header, the tables.
inline bool Create(TDb& Db) {
    return Db.Exec(
               "PRAGMA page_size=16384; PRAGMA auto_vacuum=INCREMENTAL; PRAGMA journal_mode=WAL; "
               "PRAGMA application_id=4242;") &&
           Db.Exec(kSchema4) && Db.Exec("PRAGMA user_version=4");
}

struct TOperation {
    qint64 Id = 0;
    const char* Command = "set";
    const char* Owner = "1-dead";
    qint64 Started = 1700000000000;
    qint64 Ended = 1700000001000;  // 0: still running
    int State = 1;                 // done
    int Files = 1;
    qint64 Bytes = 400;
    int Selected = 1;
};

inline bool AddOperation(TDb& Db, const TOperation& Op) {
    const auto N = [](qint64 V) { return QByteArray::number(V); };
    return Db.Exec(
        "INSERT INTO operations(id, command, source, owner, started, ended, state, "
        "files, bytes, selected) VALUES(" +
        N(Op.Id) + ", '" + Op.Command + "', 'melvarin-cli', '" + Op.Owner + "', " + N(Op.Started) +
        ", " + (Op.Ended ? N(Op.Ended) : QByteArray("NULL")) + ", " + N(Op.State) + ", " +
        N(Op.Files) + ", " + N(Op.Bytes) + ", " + N(Op.Selected) + ")");
}

// One entry, each column bound as version 4 wrote it.
inline bool AddEntry(TDb& Db, qint64 Op, qint64 Seq, const TChange& C) {
    sqlite3_stmt* St = nullptr;
    if (sqlite3_prepare_v2(Db.Handle(),
                           "INSERT INTO entries(op, seq, kind, path, new_path, dev, ino, size, "
                           "mtime, mode, links, at, old, new, new_size, start_old, start_new) "
                           "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &St, nullptr) != SQLITE_OK) {
        return false;
    }
    const auto Blob = [St](int Index, const QByteArray& Data) {
        if (!Data.isNull()) {
            sqlite3_bind_blob(St, Index, Data.isEmpty() ? "" : Data.constData(), int(Data.size()),
                              SQLITE_TRANSIENT);
        }
    };
    sqlite3_bind_int64(St, 1, Op);
    sqlite3_bind_int64(St, 2, Seq);
    sqlite3_bind_int(St, 3, int(C.Kind));
    Blob(4, C.Path);
    Blob(5, C.NewPath);
    sqlite3_bind_int64(St, 6, qint64(C.File.Device));
    sqlite3_bind_int64(St, 7, qint64(C.File.Inode));
    sqlite3_bind_int64(St, 8, C.File.Size);
    sqlite3_bind_int64(St, 9, C.File.MTimeNs);
    sqlite3_bind_int(St, 10, int(C.File.Mode));
    sqlite3_bind_int(St, 11, int(C.File.Links));
    sqlite3_bind_int64(St, 12, C.At);
    Blob(13, C.Old);
    Blob(14, C.New);
    sqlite3_bind_int64(St, 15, C.NewSize);
    Blob(16, C.StartOld);
    Blob(17, C.StartNew);
    const bool Ok = sqlite3_step(St) == SQLITE_DONE;
    sqlite3_finalize(St);
    return Ok;
}

// A journal the program wrote, moved back into version 4's layout: every
// operation's entries into the one table, and version 4 in the header.
inline bool RewriteAsVersion4(const QString& Path) {
    TDb Db(Path);
    if (!Db || !Db.Exec("BEGIN; " + QByteArray(kSchema4))) {
        return false;
    }
    for (const qint64 Op : Db.Numbers("SELECT id FROM operations")) {
        const QByteArray Table = "entries_" + QByteArray::number(Op);
        if (!Db.Exec("INSERT INTO entries SELECT " + QByteArray::number(Op) + ", * FROM " + Table +
                     "; DROP TABLE " + Table)) {
            return false;
        }
    }
    return Db.Exec("PRAGMA user_version=4; COMMIT");
}

}  // namespace OldJournal
