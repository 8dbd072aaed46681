// The journal's tables on the disk: a journal that kept every operation's
// entries in one table (version 4, written here by that version's SQL) is
// upgraded on open without losing its history, an interrupted command in it
// is still repaired; a full journal keeps exactly its newest operations, each
// with its entries and undoable; an operation whose entries are gone (a prune
// by another process between two reads) reads as one without entries.
#include "changejournal.h"
#include "journal.h"
#include "journalworld.h"
#include "oldjournal.h"
#include "tagstore.h"
#include "volumekey.h"

#include <QTest>

#include <algorithm>

using namespace JournalWorld;

namespace {

TChange RenamePlan(const QString& From, const QString& To, const QString& NowAt) {
    TChange C;
    C.Kind = TChangeKind::Rename;
    C.Path = Fs::EncodeName(From);
    C.NewPath = Fs::EncodeName(To);
    C.File = *Fs::StatOf(NowAt);
    return C;
}

// The names of the tables of a journal's entries, sorted.
QStringList EntryTables(const QString& JournalPath) {
    OldJournal::TDb Db(JournalPath);
    QStringList Names;
    sqlite3_stmt* St = nullptr;
    if (sqlite3_prepare_v2(Db.Handle(),
                           "SELECT name FROM sqlite_schema WHERE type = 'table' AND name LIKE "
                           "'entries%' ORDER BY name",
                           -1, &St, nullptr) == SQLITE_OK) {
        while (sqlite3_step(St) == SQLITE_ROW) {
            Names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(St, 0)));
        }
    }
    sqlite3_finalize(St);
    return Names;
}

}  // namespace

class TestTables : public QObject {
    Q_OBJECT
  private slots:
    void upgradeFromOneTableOfEntries();
    void fullJournalKeepsTheNewest();
    void entriesGoneMeanwhile();
};

void TestTables::upgradeFromOneTableOfEntries() {
    TWorld W;
    W.Journal.reset();
    // 1: a "set" of two files, done (each holds its new tag);
    // 2: a rename of b.mp3 to c.mp3, done;
    // 3: a fill cut short by a kill: d.mp3's tag half written, its process gone.
    const QByteArray Before = Audio(700, 1) + Tag("Before");
    const QByteArray After = Audio(700, 1) + Tag("After");
    const QString A1 = W.Make(QStringLiteral("a1.mp3"), After);
    const QString A2 = W.Make(QStringLiteral("a2.mp3"), After);
    const QByteArray Named = Audio(500, 2) + Tag("Named");
    const QString B = W.File(QStringLiteral("b.mp3"));
    const QString C = W.Make(QStringLiteral("c.mp3"), Named);
    const QByteArray Old = Audio(600, 3) + Tag("Old", "Old artist");
    const QByteArray New = Audio(600, 3) + Tag("Old", "New artist");
    QByteArray Torn = Old;
    Torn.replace(600, 64, New.mid(600, 64));
    const QString D = W.Make(QStringLiteral("d.mp3"), Torn);
    QVERIFY(QDir().mkpath(QFileInfo(W.JournalPath()).path()));
    {
        OldJournal::TDb Db(W.JournalPath());
        QVERIFY(Db);
        QVERIFY(OldJournal::Create(Db));
        QVERIFY(Db.Exec("BEGIN"));
        QVERIFY(OldJournal::AddOperation(
            Db, {1, "set", "1-dead", 1700000000000, 1700000001000, 1, 2, 900, 2}));
        QVERIFY(OldJournal::AddEntry(
            Db, 1, 0, WriteChange(A1, 700, Tag("Before"), Tag("After"), After.size())));
        QVERIFY(OldJournal::AddEntry(
            Db, 1, 1, WriteChange(A2, 700, Tag("Before"), Tag("After"), After.size())));
        const quint64 Device = Fs::StatOf(A1)->Device;
        const QString Key = Fs::TVolumeKeys().KeyOf(Device);
        if (!Key.isEmpty()) {
            QVERIFY(Db.Exec("INSERT INTO volumes(op, dev, key) VALUES(1, " +
                            QByteArray::number(qint64(Device)) + ", '" + Key.toUtf8() + "')"));
        }
        QVERIFY(OldJournal::AddOperation(
            Db, {2, "rename", "2-dead", 1700000002000, 1700000003000, 1, 1, 300, 1}));
        QVERIFY(OldJournal::AddEntry(Db, 2, 0, RenamePlan(B, C, C)));
        // Planned as the file was before its write began.
        TChange Fill =
            WriteChange(D, 600, Tag("Old", "Old artist"), Tag("Old", "New artist"), Old.size());
        QVERIFY(OldJournal::AddOperation(Db, {3, "fill", "3-dead", 1700000004000, 0, 0, 0, 0, 4}));
        QVERIFY(OldJournal::AddEntry(Db, 3, 0, Fill));
        QVERIFY(Db.Exec("COMMIT"));
        QCOMPARE(Db.Number("SELECT count(*) FROM entries"), 4);
        QCOMPARE(Db.Number("SELECT count(*) FROM volumes"), Key.isEmpty() ? 0 : 1);
    }

    W.Restart();
    const TRepairReport Repair = W.Journal->Repair();
    QVERIFY2(!Repair.Problem, qPrintable(Repair.Problem.Detail));
    QCOMPARE(Repair.Operations, 1);
    QCOMPARE(Repair.Commands.size(), 1);
    QCOMPARE(Repair.Commands[0].Command, QStringLiteral("fill"));
    QCOMPARE(Repair.Commands[0].Changed, 1);
    QCOMPARE(Repair.Commands[0].Selected, 4);
    QCOMPARE(ReadAll(D), New);
    {
        OldJournal::TDb Db(W.JournalPath());
        QCOMPARE(Db.Number("PRAGMA user_version"), 5);
    }
    QCOMPARE(EntryTables(W.JournalPath()), QStringList({"entries_1", "entries_2", "entries_3"}));

    const QList<TOperationInfo> History = W.Journal->History();
    QCOMPARE(History.size(), 3);
    QCOMPARE(History[0].Command, QStringLiteral("fill"));
    QCOMPARE(History[0].State, TOperationState::Interrupted);
    QCOMPARE(History[1].Command, QStringLiteral("rename"));
    QCOMPARE(History[2].Command, QStringLiteral("set"));
    QCOMPARE(History[2].Started, 1700000000000);
    QCOMPARE(History[2].Files, 2);
    const TOperationFiles Set = W.Journal->Files(1);
    QVERIFY(Set.Found);
    QCOMPARE(Set.Files, 2);
    QCOMPARE(Set.First.size(), 2);
    QCOMPARE(Set.First[0].Path, A1);  // in the order planned
    QCOMPARE(Set.First[1].Path, A2);
    const TOperationFiles Rename = W.Journal->Files(2);
    QCOMPARE(Rename.First.size(), 1);
    QCOMPARE(Rename.First[0].Path, B);
    QCOMPARE(Rename.First[0].NewPath, C);

    // Each undone, newest first, through its entries as they were moved.
    TNoPlayer Player;
    for (const qint64 Op : {3, 2, 1}) {
        const TUndoReport Undo = W.Journal->Undo(Op, Player);
        QCOMPARE(Undo.Outcome, TUndoReport::Done);
        QVERIFY2(Undo.LeftAlone.isEmpty(), qPrintable(Undo.LeftAlone.value(0).Path));
    }
    QCOMPARE(ReadAll(D), Old);
    QCOMPARE(ReadAll(B), Named);
    QVERIFY(!QFileInfo::exists(C));
    QCOMPARE(ReadAll(A1), Before);
    QCOMPARE(ReadAll(A2), Before);
    QVERIFY(W.Warnings.isEmpty());
}

// Limits of N operations: after more commands than that, exactly the newest
// N stay, each with its entries (and no table of a pruned one), and each
// can be undone, newest first, back to the bytes before it.
void TestTables::fullJournalKeepsTheNewest() {
    constexpr int kKept = 3;
    constexpr int kCommands = 7;
    TWorld W;
    QStringList Paths;
    for (int i = 0; i < 4; ++i) {
        Paths << W.Make(QStringLiteral("%1.mp3").arg(i), Audio(400 + i, char(i)) + Tag("t"));
    }
    W.Journal->SetLimits({kKept, 64LL * 1024 * 1024});
    QList<QList<QByteArray>> BytesBefore;  // of each command
    QList<qint64> Ids;
    for (int c = 0; c < kCommands; ++c) {
        QList<QByteArray> Now;
        for (const QString& P : Paths) {
            Now << ReadAll(P);
        }
        BytesBefore << Now;
        TJournalOperation Op(W.Journal.get(), QStringLiteral("fill"), int(Paths.size()));
        TChangeQueue Queue(W.Journal.get(), 2);  // two files a chunk: two commits a command
        const QByteArray Artist = "Artist " + QByteArray::number(c);
        for (const QString& P : Paths) {
            TPreparedTag T = W.Store.PrepareFields(P, Song("t", Artist.constData()), ArtistOnly());
            QCOMPARE(T.State, TPreparedTag::Ready);
            Queue.AddWrite(std::move(T.File), std::move(T.Change), {});
        }
        QVERIFY(Queue.Flush());
        Ids << W.Journal->CurrentOperation();
    }
    QList<qint64> Kept;
    for (const TOperationInfo& Info : W.Journal->History()) {
        Kept.prepend(Info.Id);
    }
    QCOMPARE(Kept, Ids.mid(kCommands - kKept));
    QStringList Tables;
    for (const qint64 Id : Kept) {
        Tables << QStringLiteral("entries_%1").arg(Id);
    }
    std::sort(Tables.begin(), Tables.end());
    QCOMPARE(EntryTables(W.JournalPath()), Tables);

    W.Journal->SetLimits({100, 64LL * 1024 * 1024});  // the undos prune nothing
    TNoPlayer Player;
    for (int k = kCommands - 1; k >= kCommands - kKept; --k) {
        const TUndoReport Undo = W.Journal->Undo(Ids[k], Player);
        QCOMPARE(Undo.Outcome, TUndoReport::Done);
        QCOMPARE(Undo.Undone, int(Paths.size()));
        for (int i = 0; i < Paths.size(); ++i) {
            QCOMPARE(ReadAll(Paths[i]), BytesBefore[k][i]);
        }
    }
    // A pruned one is gone for good.
    QCOMPARE(W.Journal->Undo(Ids[0], Player).Outcome, TUndoReport::NotFound);
    QVERIFY(W.Warnings.isEmpty());
}

// Another process may prune an operation between this one's reading of it
// and of its entries: that reads as an operation without entries, not as a
// damaged journal.
void TestTables::entriesGoneMeanwhile() {
    TWorld W;
    const QString P = W.Make(QStringLiteral("a.mp3"), Audio(300, 4) + Tag("a"));
    QVERIFY(W.Store.WriteSongInfo(P, Song("b")));
    const QByteArray Written = ReadAll(P);
    const qint64 Id = W.Journal->History().at(0).Id;
    {
        OldJournal::TDb Db(W.JournalPath());
        QVERIFY(Db.Exec("DROP TABLE entries_" + QByteArray::number(Id)));
    }
    const TOperationFiles Files = W.Journal->Files(Id);
    QVERIFY(Files.Found);
    QCOMPARE(Files.Files, 0);
    QVERIFY(!W.Journal->Problem());
    TNoPlayer Player;
    const TUndoReport Undo = W.Journal->Undo(Id, Player);
    QCOMPARE(Undo.Undone, 0);
    QVERIFY(!Undo.Problem);
    QCOMPARE(ReadAll(P), Written);
}

QTEST_GUILESS_MAIN(TestTables)
#include "tst_tables.moc"
