// Saving the settings and the lists on file systems as they are: a failed
// write, sync or rename, a text QSettings cut short, a full disk (root), and
// what the load leaves alone or cleans up. What a file system answers is
// reproduced through the file-system layer's seam where no mount is needed.

#include "appsettings.h"
#include "filesystem.h"
#include "fsseam.h"
#include "mountutil.h"
#include "settingstest.h"
#include "testutil.h"

#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

using namespace SettingsTest;

namespace {

// The config folder as it was before a failed save: each file's bytes, and no
// other file (no temporary one left behind).
struct TFolderState {
    QMap<QString, QByteArray> Files;
    static TFolderState Of(const QString& Folder) {
        TFolderState State;
        const QDir Dir(Folder);
        for (const QString& Name : Dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            State.Files.insert(Name, TestUtil::ReadAll(Dir.filePath(Name)));
        }
        return State;
    }
    bool operator==(const TFolderState&) const = default;
};

// A config folder with stored settings and both lists, loaded.
struct TLoaded {
    TSettingsStore Store;
    TAppSettings Settings;
    QStringList From, To;
    explicit TLoaded(const QString& Cfg) : Store(Cfg, kProgDir) {
        QDir().mkpath(Cfg);
        TestUtil::WriteAll(Cfg + "/Melvarin.ini", "[General]\nProgDir=/opt/melvarin\nWidth=700\n");
        TestUtil::WriteAll(Cfg + "/ReplF.txt", "a\r\n");
        TestUtil::WriteAll(Cfg + "/ReplT.txt", "b\r\n");
        Store.LoadSettings(Settings, From, To);
        Store.MarkListsEdited();
    }
    TSaveResult SaveOther() {
        Settings.RenameFileFormat = QStringLiteral("%2 - %1");
        return Store.SaveSettings(Settings, {"x", "y"}, {"z", "w"}, SomeWindow());
    }
};

}  // namespace

class TestSettingsSave : public QObject {
    Q_OBJECT
  private slots:
    void failedWritesKeepTheOldFiles_data();
    void failedWritesKeepTheOldFiles();
    void settingsTextCutShortIsNoticed();
    void fullDiskKeepsEveryFile();
    void leftoversRemovedAtLoad();
    void progDirRecordedOnlyWhenItChanges();
    void readOnlyStoreWritesNothing();
    void nameThatIsNotUtf8StillSaves();
};

// A failed write, a failed sync (a network share reports a full disk there),
// a refused rename: every file stays as it was, nothing is left behind, and
// each failure is named with its cause.
void TestSettingsSave::failedWritesKeepTheOldFiles_data() {
    QTest::addColumn<QString>("Failing");
    QTest::addColumn<int>("Answer");
    QTest::addColumn<QString>("Cause");
    QTest::newRow("disk full") << "write" << int(ENOSPC) << u"Нет места на диске"_qs;
    QTest::newRow("sync fails") << "fsync" << int(EIO) << u"Ошибка ввода-вывода"_qs;
    QTest::newRow("rename refused") << "rename" << int(EACCES) << u"Нет доступа"_qs;
}

void TestSettingsSave::failedWritesKeepTheOldFiles() {
    QFETCH(QString, Failing);
    QFETCH(int, Answer);
    QFETCH(QString, Cause);
    TFixture F;
    TLoaded L(F.Cfg());
    const TFolderState Before = TFolderState::Of(F.Cfg());
    TestUtil::TFsSeam Seam;
    (Failing == "write" ? Seam.Write : Failing == "fsync" ? Seam.FSync : Seam.PlainRename) = Answer;
    const TSaveResult R = L.SaveOther();
    QCOMPARE(R.FailedNames(), (QStringList{"настройки", "ReplF.txt", "ReplT.txt"}));
    QCOMPARE(R.FailureTexts(),
             (QStringList{"настройки (" + Cause + ")", "ReplF.txt (" + Cause + ")",
                          "ReplT.txt (" + Cause + ")"}));
    QCOMPARE(R.ReplFromError, Fs::ErrorOf(Answer));
    QVERIFY(TFolderState::Of(F.Cfg()) == Before);
}

// QSettings does not notice a write cut short: the text it rendered is read
// back, found short, and the stored file is kept. (A file-size limit cuts the
// text; the short lists still fit.)
void TestSettingsSave::settingsTextCutShortIsNoticed() {
    TFixture F;
    TLoaded L(F.Cfg());
    const QByteArray Before = TestUtil::ReadAll(F.Path("Melvarin.ini"));
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit Old{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &Old), 0);
    rlimit Small = Old;
    Small.rlim_cur = 200;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &Small), 0);
    const TSaveResult R = L.SaveOther();
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &Old), 0);
    QCOMPARE(R.FailedNames(), QStringList{"настройки"});
    QCOMPARE(TestUtil::ReadAll(F.Path("Melvarin.ini")), Before);
    QCOMPARE(TestUtil::ReadAll(F.Path("ReplF.txt")), QByteArray("x\r\ny\r\n"));
    QCOMPARE(TFolderState::Of(F.Cfg()).Files.keys(),
             (QStringList{"Melvarin.ini", "ReplF.txt", "ReplT.txt"}));
}

// The config folder on a full file system (no free block): nothing is
// replaced by an empty or cut file, and all three files are named.
void TestSettingsSave::fullDiskKeepsEveryFile() {
    TestUtil::TScratchMount M;
    SKIP_UNLESS_MOUNTED(M.MountTmpfs(QStringLiteral("size=64k")));
    const QString Cfg = M.FilePath(QStringLiteral("cfg"));
    TLoaded L(Cfg);
    QVERIFY(M.Fill());
    const TFolderState Before = TFolderState::Of(Cfg);
    const TSaveResult R = L.SaveOther();
    const QString Full = u" (Нет места на диске)"_qs;
    QCOMPARE(R.FailureTexts(),
             (QStringList{"настройки" + Full, "ReplF.txt" + Full, "ReplT.txt" + Full}));
    QVERIFY(TFolderState::Of(Cfg) == Before);
}

// A save cut short by a crash or a kill leaves hidden temporary files; the
// next load removes them, and nothing else.
void TestSettingsSave::leftoversRemovedAtLoad() {
    TFixture F;
    QDir().mkpath(F.Cfg());
    for (const char* Name :
         {".Melvarin.ini.render-123", ".Melvarin.ini.render-123.aBcDeF", ".ReplF.txt.x1y2",
          ".ReplT.txt.zz", "ReplF.txt", ".ReplF.txt", "notes.txt"}) {
        QVERIFY(TestUtil::WriteAll(F.Path(Name), "x"));
    }
    TSettingsStore Store(F.Cfg(), kProgDir);
    TAppSettings S;
    QStringList From, To;
    Store.LoadSettings(S, From, To);
    QCOMPARE(TFolderState::Of(F.Cfg()).Files.keys(),
             (QStringList{".ReplF.txt", "Melvarin.ini", "ReplF.txt", "notes.txt"}));
}

// The load writes ProgDir only when the stored value differs: a start with
// the same folder rewrites nothing (a read-only or full config disk stays
// untouched).
void TestSettingsSave::progDirRecordedOnlyWhenItChanges() {
    TFixture F;
    const auto Load = [&F](const QString& ProgDir) {
        TSettingsStore Store(F.Cfg(), ProgDir);
        TAppSettings S;
        QStringList From, To;
        Store.LoadSettings(S, From, To);
    };
    const auto Inode = [&F] {
        struct stat St {};
        return ::stat(QFile::encodeName(F.Path("Melvarin.ini")).constData(), &St) == 0 ? St.st_ino
                                                                                       : 0;
    };
    Load(kProgDir);
    const auto First = Inode();
    QVERIFY(First != 0);
    Load(kProgDir);
    QCOMPARE(Inode(), First);
    Load(QStringLiteral("/usr/local/melvarin"));
    QVERIFY(Inode() != First);
    QCOMPARE(F.StoredValues().value("ProgDir"), QStringLiteral("/usr/local/melvarin"));
}

// The command-line tool's store: it reads the settings and lists, records
// nothing, creates no folder, and its save writes nothing.
void TestSettingsSave::readOnlyStoreWritesNothing() {
    TFixture F;
    {
        TSettingsStore Store(F.Cfg(), kProgDir, TSettingsStore::ReadOnly);
        TAppSettings S;
        QStringList From, To;
        Store.LoadSettings(S, From, To);
        COMPARE_SETTINGS(S, Defaults());
        QVERIFY(!QFileInfo::exists(F.Cfg()));
    }
    F.WriteIni("[General]\nWidth=700\nRenameFileFormat=%2\n");
    QVERIFY(TestUtil::WriteAll(F.Path("ReplF.txt"), "a\r\n"));
    QVERIFY(TestUtil::WriteAll(F.Path("ReplT.txt"), "b\r\n"));
    QVERIFY(TestUtil::WriteAll(F.Path(".ReplF.txt.old"), "x"));
    const TFolderState Before = TFolderState::Of(F.Cfg());
    TSettingsStore Store(F.Cfg(), kProgDir, TSettingsStore::ReadOnly);
    TAppSettings S;
    QStringList From, To;
    Store.LoadSettings(S, From, To);
    QCOMPARE(S.Width, std::optional<qint32>(700));
    QCOMPARE(S.RenameFileFormat, QStringLiteral("%2"));
    QCOMPARE(From, QStringList{"a"});
    Store.MarkListsEdited();
    QVERIFY(!Store.SaveSettings(S, {}, {}, SomeWindow()).Ok());
    QVERIFY(TFolderState::Of(F.Cfg()) == Before);
}

// A folder whose name is not UTF-8 cannot be stored exactly in the INI text;
// the save stores what it can and does not take that for a failed write.
void TestSettingsSave::nameThatIsNotUtf8StillSaves() {
    TFixture F;
    TSettingsStore Store(F.Cfg(), kProgDir);
    TAppSettings S = Defaults();
    TWindowState W = SomeWindow();
    W.Folder = Fs::DecodeName("/music/\xcf\xe5\xf1\xed\xff");
    const TSaveResult R = Store.SaveSettings(S, {}, {}, W);
    QVERIFY2(R.Ok(), qPrintable(R.FailureTexts().join(", ")));
    QVERIFY(F.StoredValues().value("DefaultDir").startsWith("/music/"));
}

QTEST_GUILESS_MAIN(TestSettingsSave)
#include "tst_settingssave.moc"
