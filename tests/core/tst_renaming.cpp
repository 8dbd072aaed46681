// Renaming a file inside its own folder, the new file name of a song, and the
// batch trim's rewrite of one file.

#include "nameformat.h"
#include "playerholder.h"
#include "renaming.h"
#include "tagstore.h"
#include "testutil.h"
#include "trimtag.h"

#include <QDir>
#include <QTest>

using namespace TestUtil;

// Checks as Qt tests that a song file gets a valid new name without losing data, and that trimming
// rewrites only what it should. Slots ending in _data fill a table, and the slot of the same stem
// runs once per row, fetching the columns by name. Tests that touch the disk work on fixtures
// copied into their own temporary folder, so they share no state and can run in any order.
// Outcomes are cast to int so that a failed comparison prints a number.
class TstRenaming : public QObject {
    Q_OBJECT

  private slots:
    void checkNewName_data() {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<int>("Check");
        QTest::newRow("plain") << "Song.mp3" << int(TNameCheck::Ok);
        QTest::newRow("cyrillic and blanks") << " Песня - 1 .mp3" << int(TNameCheck::Ok);
        QTest::newRow("just the extension") << ".mp3" << int(TNameCheck::Ok);
        // Only the exact names "." and ".." are refused as dot names; dots within a longer name
        // are fine.
        QTest::newRow("dots inside") << "..a..mp3" << int(TNameCheck::Ok);
        QTest::newRow("empty") << "" << int(TNameCheck::Empty);
        QTest::newRow("dot") << "." << int(TNameCheck::DotName);
        QTest::newRow("dot dot") << ".." << int(TNameCheck::DotName);
        QTest::newRow("slash") << "AC/DC.mp3" << int(TNameCheck::HasSlash);
        QTest::newRow("leading slash") << "/etc.mp3" << int(TNameCheck::HasSlash);
        // The slash decides here, although the name begins with two dots.
        QTest::newRow("up and out") << "../x.mp3" << int(TNameCheck::HasSlash);
        // The NUL is joined in as a QChar because a plain C string would end at it, leaving just
        // "a" to be tested.
        QTest::newRow("nul") << QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b.mp3")
                             << int(TNameCheck::HasNul);
    }

    void checkNewName() {
        QFETCH(QString, Name);
        QFETCH(int, Check);
        QCOMPARE(int(CheckNewName(Name)), Check);
        // The message is empty exactly when the check is Ok, so a refusal without an explanation
        // fails here too.
        QCOMPARE(NameCheckText(CheckNewName(Name)).isEmpty(), Check == int(TNameCheck::Ok));
    }

    void pathInSameFolder_data() {
        QTest::addColumn<QString>("Path");
        QTest::addColumn<QString>("Expected");
        QTest::newRow("absolute") << "/a/b/old.mp3"
                                  << "/a/b/new.mp3";
        QTest::newRow("relative") << "dir/old.mp3"
                                  << "dir/new.mp3";
        // A path without a folder must stay bare, with no "./" put before it.
        QTest::newRow("bare") << "old.mp3"
                              << "new.mp3";
        // Here the folder is the slash itself; dropping it would turn an absolute path into a
        // relative one.
        QTest::newRow("root") << "/old.mp3"
                              << "/new.mp3";
    }

    void pathInSameFolder() {
        QFETCH(QString, Path);
        QFETCH(QString, Expected);
        QCOMPARE(PathInSameFolder(Path, QStringLiteral("new.mp3")), Expected);
    }

    void renames() {
        QTemporaryDir Dir;
        const QString Path = CopyFixture(Dir, QStringLiteral("tagged.mp3"));
        const QByteArray Sum = Checksum(Path);
        const TRenameResult R = RenameInFolder(Path, QStringLiteral("Песня.mp3"));
        QCOMPARE(int(R.Outcome), int(TRenameOutcome::Renamed));
        QVERIFY(R.Ok());
        QCOMPARE(R.NewPath, Dir.filePath(QStringLiteral("Песня.mp3")));
        QVERIFY(!QFile::exists(Path));
        // The checksum taken before the rename shows that the bytes arrived unchanged under the
        // new name.
        QCOMPARE(Checksum(R.NewPath), Sum);
    }

    void caseOnlyRename() {
        QTemporaryDir Dir;
        const QString Path =
            CopyFixture(Dir, QStringLiteral("tagged.mp3"), QStringLiteral("a.MP3"));
        const TRenameResult R = RenameInFolder(Path, QStringLiteral("a.mp3"));
        QCOMPARE(int(R.Outcome), int(TRenameOutcome::Renamed));
        // The folder listing is compared because, where a file system ignores letter case, an
        // existence test would succeed for either spelling.
        QCOMPARE(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.mp3")});
    }

    void neverOverwrites_data() {
        QTest::addColumn<bool>("DryRun");
        QTest::newRow("real") << false;
        QTest::newRow("dry run") << true;
    }

    void neverOverwrites() {
        QFETCH(bool, DryRun);
        QTemporaryDir Dir;
        const QString Path = CopyFixture(Dir, QStringLiteral("tagged.mp3"));
        const QString Existing = Dir.filePath(QStringLiteral("taken.mp3"));
        QVERIFY(WriteAll(Existing, "precious"));
        const TRenameResult R = RenameInFolder(Path, QStringLiteral("taken.mp3"), DryRun);
        QCOMPARE(int(R.Outcome), int(TRenameOutcome::TargetExists));
        QVERIFY(!R.Ok());
        QVERIFY(!R.ErrorText.isEmpty());
        // Existence alone would not reveal an overwrite, so the content of the file in the way is
        // compared.
        QCOMPARE(ReadAll(Existing), QByteArray("precious"));
        QVERIFY(QFile::exists(Path));
        // A folder of that name counts as taken too.
        QVERIFY(QDir(Dir.path()).mkdir(QStringLiteral("sub.mp3")));
        QCOMPARE(int(RenameInFolder(Path, QStringLiteral("sub.mp3"), DryRun).Outcome),
                 int(TRenameOutcome::TargetExists));
        QVERIFY(QFile::exists(Path));
    }

    void refusedNamesTouchNothing_data() {
        QTest::addColumn<QString>("Name");
        // If this were carried out, the file would leave the temporary folder, and the listing
        // below would come back empty.
        QTest::newRow("slash") << "../escape.mp3";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("empty") << "";
    }

    void refusedNamesTouchNothing() {
        QFETCH(QString, Name);
        QTemporaryDir Dir;
        const QString Path = CopyFixture(Dir, QStringLiteral("tagged.mp3"));
        const TRenameResult R = RenameInFolder(Path, Name);
        QCOMPARE(int(R.Outcome), int(TRenameOutcome::BadName));
        QCOMPARE(R.ErrorText, NameCheckText(CheckNewName(Name)));
        // Folders are listed as well, so neither a moved source nor a stray new entry goes
        // unnoticed.
        QCOMPARE(QDir(Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("tagged.mp3")});
    }

    void sameNameIsUnchanged() {
        QTemporaryDir Dir;
        const QString Path = CopyFixture(Dir, QStringLiteral("tagged.mp3"));
        const TRenameResult R = RenameInFolder(Path, QStringLiteral("tagged.mp3"));
        // The target exists here because it is the source itself; that must count as success, not
        // as TargetExists.
        QCOMPARE(int(R.Outcome), int(TRenameOutcome::Unchanged));
        QVERIFY(R.Ok());
        QVERIFY(QFile::exists(Path));
    }

    void dryRunRenamesNothing() {
        QTemporaryDir Dir;
        const QString Path = CopyFixture(Dir, QStringLiteral("tagged.mp3"));
        const TRenameResult R = RenameInFolder(Path, QStringLiteral("new.mp3"), true);
        // A dry run reports the outcome and path of a real rename, so only the two existence
        // checks below tell them apart.
        QCOMPARE(int(R.Outcome), int(TRenameOutcome::Renamed));
        QCOMPARE(R.NewPath, Dir.filePath(QStringLiteral("new.mp3")));
        QVERIFY(QFile::exists(Path));
        QVERIFY(!QFile::exists(R.NewPath));
        // A missing source fails on a dry run as it would for real.
        QCOMPARE(int(RenameInFolder(Dir.filePath(QStringLiteral("gone.mp3")),
                                    QStringLiteral("x.mp3"), true)
                         .Outcome),
                 int(TRenameOutcome::Failed));
        QCOMPARE(
            int(RenameInFolder(Dir.filePath(QStringLiteral("gone.mp3")), QStringLiteral("x.mp3"))
                    .Outcome),
            int(TRenameOutcome::Failed));
    }

    void newFileName() {
        TSongInfo Song;
        Song.Title.setText("first song");
        Song.Artist.setText("the band");
        Song.Track = 5;
        TNameRule Rule;
        Rule.CaseType = ctEachWordCapital;
        Rule.CapAfter = QStringLiteral(" (-\".[<{");
        Rule.Template = QStringLiteral("%7. %2 - %1");
        Rule.TrackFormat = QStringLiteral("00");
        // Track 5 through the format "00" gives "05", the artist fills %2 and the title %1, both
        // with capitals, and the extension is added after the template.
        QCOMPARE(NewFileName(Song, Rule), QStringLiteral("05. The Band - First Song.mp3"));
        Rule.Template = QStringLiteral("%3");
        // %3 refers to a field left unset, so nothing but the extension remains, a name that
        // CheckNewName accepts.
        QCOMPARE(NewFileName(Song, Rule), QStringLiteral(".mp3"));
        Rule.Template = QStringLiteral("%1");
        // Two search texts face one replacement, so "b" has no partner. The title "first song"
        // contains neither letter, so the unequal lists throw even with nothing to replace.
        Rule.ReplFrom = QStringList{QStringLiteral("a"), QStringLiteral("b")};
        Rule.ReplTo = QStringList{QStringLiteral("x")};
        QVERIFY_THROWS_EXCEPTION(EReplacementError, NewFileName(Song, Rule));
    }

    void trimTagFile() {
        TGenreTable Genres;
        Genres.SetLines({QStringLiteral("017=Rock"), QStringLiteral("Rock=17")});
        TNoPlayer Player;
        TTagStore Store(Genres, Player);
        QTemporaryDir Dir;

        const QString Tagged = CopyFixture(Dir, QStringLiteral("tagged.mp3"));
        QByteArray Data = ReadAll(Tagged);
        const QByteArray Padded("  a  b  \x01  ");
        // An ID3v1 tag is the last 128 bytes of a file: "TAG", then a 30-byte title, which
        // therefore starts 125 bytes before the end. Replacing 11 bytes with 11 keeps the other
        // fields in place.
        Data.replace(Data.size() - 125, Padded.size(), Padded);
        QVERIFY(WriteAll(Tagged, Data));
        TSongInfo Song;
        QCOMPARE(int(TrimTagFile(Store, Tagged, Song)), int(TTrimOutcome::Rewritten));
        QCOMPARE(int(Song.Status), int(ssTagRead));
        // Blanks and the control byte go from the ends while the two inner blanks stay: 4
        // characters plus 26 NULs fill the 30-byte field.
        QCOMPARE(ReadAll(Tagged).right(125).left(30), QByteArray("a  b") + QByteArray(26, '\0'));
        QCOMPARE(ReadAll(Tagged).size(), Data.size());

        const QString NoTag = CopyFixture(Dir, QStringLiteral("notag.mp3"));
        // This copy carries the same tag as the first fixture, so NotMp3 can only come from its
        // file name.
        const QString NotMp3 =
            CopyFixture(Dir, QStringLiteral("tagged.mp3"), QStringLiteral("t.txt"));
        const QByteArray SumNoTag = Checksum(NoTag);
        const QByteArray SumNotMp3 = Checksum(NotMp3);
        QCOMPARE(int(TrimTagFile(Store, NoTag)), int(TTrimOutcome::NoTag));
        QCOMPARE(int(TrimTagFile(Store, NotMp3)), int(TTrimOutcome::NotMp3));
        QCOMPARE(Checksum(NoTag), SumNoTag);
        QCOMPARE(Checksum(NotMp3), SumNotMp3);
        QCOMPARE(int(TrimTagFile(Store, Dir.filePath(QStringLiteral("gone.mp3")), Song)),
                 int(TTrimOutcome::Unavailable));
        // Song still held ssTagRead from the first trim, so this shows that a failed call updates
        // the caller's record.
        QCOMPARE(int(Song.Status), int(ssNotFound));
        QCOMPARE(int(TrimTagFile(Store, Dir.path())), int(TTrimOutcome::Unavailable));
    }
};

// The generated main() uses QCoreApplication, so no display is needed. The class is defined in a
// .cpp file, so moc's output has to be included after it.
QTEST_GUILESS_MAIN(TstRenaming)
#include "tst_renaming.moc"
