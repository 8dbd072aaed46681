#pragma once
// What the units of TJournalDb share and no other unit may use: the tables of
// the operations' entries, the statements kept prepared, and the binding and
// reading of blobs.

#include <QByteArray>

#include <sqlite3.h>

namespace JournalDbSql {

// The entries of one operation (%1: its id). The sequence number is the
// row's key: a batch appends its entries in order, at the end of the table.
inline const char* const kEntriesTable = R"sql(
CREATE TABLE entries_%1(
  seq INTEGER PRIMARY KEY,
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
  new_ino INTEGER
);
)sql";

// The name of an operation's table of entries.
inline QByteArray EntriesOf(qint64 Op) {
    return "entries_" + QByteArray::number(Op);
}

// Sql with each "%T" replaced by the name of Op's table of entries.
inline QByteArray ForEntriesOf(qint64 Op, const char* Sql) {
    return QByteArray(Sql).replace("%T", EntriesOf(Op));
}

// The statements TJournalDb keeps prepared (Prepared), by their place.
enum TStatement {
    kInsertOperation,
    kInsertEntry,
    kMarkNotMade,
    kSetNewFile,
    kEndOperation,
    kSetUndoneBy,
    kUpdateCounts,
    kOperation,
    kEntries,
    kEntryPaths,
    kInsertVolume,
    kStatementCount
};

inline QByteArray BlobColumn(sqlite3_stmt* St, int Column) {
    const void* Data = sqlite3_column_blob(St, Column);
    const int Size = sqlite3_column_bytes(St, Column);
    return Data ? QByteArray(static_cast<const char*>(Data), Size) : QByteArray();
}

inline void BindBlob(sqlite3_stmt* St, int Index, const QByteArray& Data,
                     bool NullWhenEmpty = false) {
    if (NullWhenEmpty && Data.isEmpty()) {
        sqlite3_bind_null(St, Index);
    } else {
        // A zero-length blob must not be bound as NULL: "no old bytes" is empty.
        sqlite3_bind_blob(St, Index, Data.isEmpty() ? "" : Data.constData(), int(Data.size()),
                          SQLITE_STATIC);
    }
}

}  // namespace JournalDbSql
