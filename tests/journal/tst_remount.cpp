// Undo and repair after the volume of the files was mounted again under
// another device number (a USB stick plugged in again as another block
// device, a FUSE mount made anew). The mount table is a fake one that puts
// this test's folder on the volume of each case; the journal's recorded
// device number is moved by hand to the one the volume "had before". Also:
// one key per device and operation, none for a device without one, the keys
// pruned with their operations, and a journal of the version before the keys.

#include "changejournal.h"
#include "journal.h"
#include "journalworld.h"
#include "oldjournal.h"
#include "volumekey.h"

#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace JournalWorld;

namespace {

// The number the volume "had before" in the moved cases: no real device.
const quint64 kOldDevice = makedev(8, 250);

QByteArray NumbersOf(quint64 Device) {
    return QByteArray::number(major(Device)) + ':' + QByteArray::number(minor(Device));
}

// A mount table line: Device mounted from Source (of Type), and a link by
// UUID for it when Uuid is given.
struct TMountLine {
    quint64 Device = 0;
    QByteArray Source;
    QByteArray Type = "vfat";
    QString Uuid;
};

// A fake mount table in place while it lives.
class TFakeMounts {
  public:
    explicit TFakeMounts(const QList<TMountLine>& Lines) {
        int Id = 30;
        for (const TMountLine& L : Lines) {
            const QByteArray Number = QByteArray::number(Id++);
            Facts.MountInfo += Number + " 1 " + NumbersOf(L.Device) + " / /media/u/m" + Number +
                               " rw - " + L.Type + ' ' + L.Source + " rw\n";
            if (!L.Uuid.isEmpty()) {
                Facts.UuidOf.insert(QString::fromUtf8(L.Source), L.Uuid);
            }
        }
        Fs::Testing::SetVolumeFacts(&Facts);
    }
    ~TFakeMounts() { Fs::Testing::SetVolumeFacts(nullptr); }
    TFakeMounts(const TFakeMounts&) = delete;
    TFakeMounts& operator=(const TFakeMounts&) = delete;

  private:
    Fs::TVolumeFacts Facts;
};

bool Exec(const QString& JournalPath, const QByteArray& Sql) {
    sqlite3* Db = nullptr;
    bool Ok = sqlite3_open(QFile::encodeName(JournalPath).constData(), &Db) == SQLITE_OK &&
              sqlite3_exec(Db, Sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(Db);
    return Ok;
}

qint64 Number(const QString& JournalPath, const QByteArray& Sql) {
    sqlite3* Db = nullptr;
    sqlite3_stmt* St = nullptr;
    qint64 Value = -1;
    if (sqlite3_open(QFile::encodeName(JournalPath).constData(), &Db) == SQLITE_OK &&
        sqlite3_prepare_v2(Db, Sql.constData(), -1, &St, nullptr) == SQLITE_OK &&
        sqlite3_step(St) == SQLITE_ROW) {
        Value = sqlite3_column_int64(St, 0);
    }
    sqlite3_finalize(St);
    sqlite3_close(Db);
    return Value;
}

// The journal's files moved from their device to Old, as if they had lain
// there when the operation ran.
bool MoveRecordedDevice(const QString& JournalPath, quint64 From, quint64 To) {
    const QByteArray F = QByteArray::number(qint64(From));
    const QByteArray T = QByteArray::number(qint64(To));
    QByteArray Sql = "UPDATE volumes SET dev = " + T + " WHERE dev = " + F + ";";
    OldJournal::TDb Db(JournalPath);
    for (const qint64 Op : Db.Numbers("SELECT id FROM operations")) {
        const QByteArray Entries = "entries_" + QByteArray::number(Op);
        Sql += "UPDATE " + Entries + " SET dev = " + T + " WHERE dev = " + F + "; UPDATE " +
               Entries + " SET new_dev = " + T + " WHERE new_dev = " + F + ";";
    }
    return Db.Exec(Sql);
}

quint64 DeviceOf(const QString& Path) {
    struct stat St {};
    return ::stat(QFile::encodeName(Path).constData(), &St) == 0 ? quint64(St.st_dev) : 0;
}

using TLines = QList<TMountLine>;

}  // namespace

Q_DECLARE_METATYPE(TLines)

class TestRemount : public QObject {
    Q_OBJECT
  private slots:
    void undoAfterRemount_data();
    void undoAfterRemount();
    void repairAfterRemount_data();
    void repairAfterRemount();
    void volumesRecorded();
    void journalOfVersion3();
};

void TestRemount::undoAfterRemount_data() {
    QTest::addColumn<bool>("Moved");     // the volume had another number when the command ran
    QTest::addColumn<bool>("KeepKeys");  // false: the journal knows no keys (an older one)
    QTest::addColumn<TLines>("Now");     // the mounts at the undo (0: the folder's device)
    QTest::addColumn<bool>("Undone");

    const QString Ours = QStringLiteral("AAAA-0001");
    const QString Other = QStringLiteral("BBBB-0002");
    QTest::newRow("stick plugged in again as another device")
        << true << true << TLines{{0, "/dev/sdc1", "vfat", Ours}} << true;
    QTest::newRow("its old number taken by another stick")
        << true << true
        << TLines{{0, "/dev/sdc1", "vfat", Ours}, {kOldDevice, "/dev/sdb1", "vfat", Other}} << true;
    QTest::newRow("another stick under the new number")
        << true << true << TLines{{0, "/dev/sdc1", "vfat", Other}} << false;
    QTest::newRow("no key to be had now")
        << true << true << TLines{{0, "tmpfs", "tmpfs", {}}} << false;
    QTest::newRow("same volume mounted twice: which is not told")
        << true << true
        << TLines{{0, "/dev/sdc1", "vfat", Ours}, {makedev(8, 251), "/dev/sdd1", "vfat", Ours}}
        << false;
    QTest::newRow("older journal: no keys, the number decides")
        << true << false << TLines{{0, "/dev/sdc1", "vfat", Ours}} << false;
    QTest::newRow("same number, same stick")
        << false << true << TLines{{0, "/dev/sdb1", "vfat", Ours}} << true;
    QTest::newRow("same number, another stick now and ours not mounted")
        << false << true << TLines{{0, "/dev/sdb1", "vfat", Other}} << false;
    QTest::newRow("same number, seen by its source now (no link by UUID)")
        << false << true << TLines{{0, "/dev/sdb1", "vfat", {}}} << true;
}

void TestRemount::undoAfterRemount() {
    QFETCH(bool, Moved);
    QFETCH(bool, KeepKeys);
    QFETCH(TLines, Now);
    QFETCH(bool, Undone);
    TWorld W;
    const quint64 Device = DeviceOf(W.Dir.path());
    QStringList Paths;
    QList<QByteArray> Before;
    for (int i = 0; i < 3; ++i) {
        Before << Audio(900 + i, char(i)) + Tag("Title", "Old");
        Paths << W.Make(QStringLiteral("%1.mp3").arg(i), Before.last());
    }
    {
        const TFakeMounts Then({{Device, "/dev/sdb1", "vfat", QStringLiteral("AAAA-0001")}});
        TJournalOperation Op(W.Journal.get(), QStringLiteral("fill"));
        for (const QString& P : Paths) {
            QCOMPARE(W.Store.WriteSongFields(P, Song("t", "New"), ArtistOnly()),
                     TWriteResult::Written);
        }
    }
    QCOMPARE(Number(W.JournalPath(), "SELECT count(*) FROM volumes"), 1);
    if (Moved) {
        QVERIFY(MoveRecordedDevice(W.JournalPath(), Device, kOldDevice));
    }
    if (!KeepKeys) {
        QVERIFY(Exec(W.JournalPath(), "DELETE FROM volumes"));
    }
    for (TMountLine& L : Now) {
        L.Device = L.Device == 0 ? Device : L.Device;
    }
    const TFakeMounts Mounts(Now);
    W.Restart();
    TNoPlayer Player;
    const TUndoReport Report = W.Journal->Undo(W.Journal->LastUndoable()->Id, Player);
    for (int i = 0; i < Paths.size(); ++i) {
        if (Undone) {
            QCOMPARE(ReadAll(Paths[i]), Before[i]);
        } else {
            QVERIFY(ReadAll(Paths[i]) != Before[i]);
        }
    }
    QCOMPARE(Report.Undone, Undone ? 3 : 0);
    QCOMPARE(Report.LeftAlone.size(), Undone ? 0 : 3);
    for (const TLeftAlone& L : Report.LeftAlone) {
        QCOMPARE(L.Reason, TLeftAlone::OtherFile);
    }
}

void TestRemount::repairAfterRemount_data() {
    QTest::addColumn<QString>("UuidNow");
    QTest::addColumn<bool>("Judged");  // the file is judged (not left alone as another)
    QTest::newRow("same volume") << QStringLiteral("AAAA-0001") << true;
    QTest::newRow("another volume") << QStringLiteral("BBBB-0002") << false;
}

// A command killed with its change planned, half made: after the volume is
// mounted again the repair still finishes the file.
void TestRemount::repairAfterRemount() {
    QFETCH(QString, UuidNow);
    QFETCH(bool, Judged);
    TWorld W;
    const quint64 Device = DeviceOf(W.Dir.path());
    const QByteArray Old = Audio(1000, 5) + Tag("Old title");
    const QString Path = W.Make(QStringLiteral("song.mp3"), Old);
    const QByteArray NewSlot = Tag("New title", "New artist");
    const TChange C = WriteChange(Path, Old.size() - 128, Old.right(128), NewSlot, Old.size());
    {
        const TFakeMounts Then({{Device, "/dev/sdb1", "vfat", QStringLiteral("AAAA-0001")}});
        const pid_t Pid = ::fork();
        if (Pid == 0) {
            TJournal J(W.JournalPath(), QStringLiteral("child"));
            J.BeginOperation(QStringLiteral("set"));
            J.Plan(C);
            J.Commit();
            ::_exit(0);  // dies without ending its operation
        }
        int Status = 0;
        QCOMPARE(::waitpid(Pid, &Status, 0), Pid);
        QVERIFY(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    }
    // Torn: the new title written, the old artist still there.
    QByteArray Torn = Old;
    Torn.replace(Old.size() - 128, 40, NewSlot.left(40));
    QVERIFY(WriteAll(Path, Torn));
    QVERIFY(MoveRecordedDevice(W.JournalPath(), Device, kOldDevice));

    const TFakeMounts Now({{Device, "/dev/sdc1", "vfat", UuidNow}});
    W.Restart();
    const TRepairReport Report = W.Journal->Repair();
    QCOMPARE(Report.Operations, 1);
    if (Judged) {
        QVERIFY(Report.LeftAlone.isEmpty());
        QCOMPARE(Report.Repaired, 1);
        QCOMPARE(ReadAll(Path), Old.left(Old.size() - 128) + NewSlot);
    } else {
        QCOMPARE(Report.LeftAlone.size(), 1);
        QCOMPARE(Report.LeftAlone.first().Reason, TLeftAlone::OtherFile);
        QCOMPARE(ReadAll(Path), Torn);
    }
}

// One key per device an operation touched, not per file; none for a device
// without a key; the keys go with their operation when it is pruned.
void TestRemount::volumesRecorded() {
    TWorld W;
    W.Journal->SetLimits({1, 64 << 20});
    const quint64 Device = DeviceOf(W.Dir.path());
    QStringList Paths;
    for (int i = 0; i < 4; ++i) {
        Paths << W.Make(QStringLiteral("%1.mp3").arg(i), Audio(800 + i, char(i)) + Tag("T"));
    }
    const auto Fill = [&](const char* Artist) {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("fill"));
        for (const QString& P : Paths) {
            QCOMPARE(W.Store.WriteSongFields(P, Song("t", Artist), ArtistOnly()),
                     TWriteResult::Written);
        }
    };
    {
        const TFakeMounts Keyless({{Device, "tmpfs", "tmpfs", {}}});
        Fill("First");
    }
    QCOMPARE(Number(W.JournalPath(), "SELECT count(*) FROM volumes"), 0);
    {
        const TFakeMounts Stick({{Device, "/srv/ntfs.img", "fuse", {}}});
        Fill("Second");
    }
    // The first operation pruned (a limit of one), the second's one key kept.
    QCOMPARE(Number(W.JournalPath(), "SELECT count(*) FROM operations"), 1);
    QCOMPARE(Number(W.JournalPath(), "SELECT count(*) FROM volumes"), 1);
    QCOMPARE(Number(W.JournalPath(),
                    "SELECT count(*) FROM volumes WHERE key = 'source /srv/ntfs.img fuse /' AND "
                    "dev = " +
                        QByteArray::number(qint64(Device))),
             1);
    {
        const TFakeMounts Stick({{Device, "/srv/ntfs.img", "fuse", {}}});
        Fill("Third");
    }
    QCOMPARE(Number(W.JournalPath(), "SELECT count(*) FROM volumes"), 1);
    QCOMPARE(Number(W.JournalPath(),
                    "SELECT count(*) FROM volumes v JOIN operations o ON "
                    "o.id = v.op"),
             1);
}

// A journal of the version before the keys: opened, brought up to date, its
// operation undone as before (by its device number).
void TestRemount::journalOfVersion3() {
    TWorld W;
    const QByteArray Old = Audio(1000, 7) + Tag("Title", "Old");
    const QString Path = W.Make(QStringLiteral("a.mp3"), Old);
    {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("fill"));
        QCOMPARE(W.Store.WriteSongFields(Path, Song("t", "New"), ArtistOnly()),
                 TWriteResult::Written);
    }
    W.Journal.reset();
    QVERIFY(OldJournal::RewriteAsVersion4(W.JournalPath()));
    QVERIFY(Exec(W.JournalPath(), "DROP TABLE volumes; PRAGMA user_version=3;"));
    W.Restart();
    TNoPlayer Player;
    const TUndoReport Report = W.Journal->Undo(W.Journal->LastUndoable()->Id, Player);
    QCOMPARE(Report.Outcome, TUndoReport::Done);
    QCOMPARE(Report.Undone, 1);
    QCOMPARE(ReadAll(Path), Old);
    QCOMPARE(Number(W.JournalPath(), "PRAGMA user_version"), 5);
    QCOMPARE(Number(W.JournalPath(), "SELECT count(*) FROM operations"), 2);
    QVERIFY(Number(W.JournalPath(), "SELECT count(*) FROM volumes") >= 0);
}

QTEST_GUILESS_MAIN(TestRemount)
#include "tst_remount.moc"
