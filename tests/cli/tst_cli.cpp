// End-to-end tests of melvarin-cli: the built binary runs on temporary copies
// of the fixtures, and the tests look at its output, its exit status and the
// bytes it leaves on disk.

#include "clirun.h"
#include "testutil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

using namespace TestUtil;

namespace {

// The last 128 bytes of a file.
QByteArray TagBytes(const QString& Path) {
    // A tag of this kind sits at the very end of the file, so the slot is found by counting from
    // the back. A file shorter than 128 bytes comes back whole, and offsets into the result would
    // then not line up with the tag's fields.
    return ReadAll(Path).right(128);
}

// A fixed-width field of the tag slot, without its NUL padding.
QByteArray TagField(const QString& Path, int Offset, int Width) {
    // Offset counts from the start of the slot: the title is at 3, the artist at 33, the album at
    // 63, each 30 bytes wide, and the genre is the single byte at 127.
    QByteArray Field = TagBytes(Path).mid(Offset, Width);
    const qsizetype Nul = Field.indexOf('\0');
    // A value that fills its field has no NUL at all; indexOf then gives -1 and the full width is
    // the value.
    return Nul < 0 ? Field : Field.left(Nul);
}

// Overwrites bytes of a file's tag slot (Offset within the last 128 bytes).
void PatchTag(const QString& Path, int Offset, const QByteArray& Bytes) {
    // The whole file is read, changed in memory and written back. The file must hold at least 128
    // bytes, and Offset plus the length of Bytes must stay within 128, or the replacement would
    // make the file longer and shift the slot.
    QByteArray Data = ReadAll(Path);
    // In the 6397-byte tagged.mp3, offset 127 gives 6397 - 128 + 127 = 6396, the index of the last
    // byte, which is the genre.
    Data.replace(Data.size() - 128 + Offset, Bytes.size(), Bytes);
    // In a helper, a failed QVERIFY marks the running test as failed but returns only from the
    // helper; the calling test goes on.
    QVERIFY(WriteAll(Path, Data));
}

}  // namespace

// Qt Test calls the private slots itself: initTestCase once, then init before each test function,
// and again before each row of a function that has a matching _data slot. A test copies fixtures
// into Work, starts the tool through Run and then checks three things apart: the exit status, the
// two output streams and the bytes on disk. The statuses the tests expect are 0 for success, 1
// when at least one file failed and 2 for a wrong command line.
class TestCli : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir ConfigHome;            // stands for the user's config folder in every run
    QScopedPointer<QTemporaryDir> Work;  // a fresh folder for each test (see init)

    // Each call is a separate process, so what one run hands to the next is only what it left on
    // disk. Work must be set, so this can be called only after init.
    TRun Run(const QStringList& Args) { return RunCli(Args, Work->path(), ConfigHome.path()); }

    // Gives the path of the copy. A test that needs the same fixture twice has to pass NewName for
    // one of them, so that the two do not share a path in Work.
    QString Copy(const QString& Fixture, const QString& NewName = {}) {
        return CopyFixture(*Work, Fixture, NewName);
    }

    // Reads one file back through the tool itself, so Path must be a single file: with more, the
    // output is one object per line and does not parse as one document. Output that is not JSON
    // gives an empty object, whose keys read as empty strings, 0 and false.
    QJsonObject ShowJson(const QString& Path) {
        const TRun R = Run({QStringLiteral("show"), QStringLiteral("--json"), Path});
        const QJsonDocument Doc = QJsonDocument::fromJson(R.Out.trimmed().toUtf8());
        return Doc.object();
    }

    // A config folder with a settings file and the two replacement lists.
    QString MakeConfig(const QString& Ini, const QByteArray& ReplF, const QByteArray& ReplT) {
        // The folder lies in Work, not in ConfigHome, so these settings reach only the runs that
        // name it with --config-dir and vanish with the test. The lists are taken as raw bytes,
        // which lets a test choose their encoding and line ends itself.
        const QString Path = Work->filePath(QStringLiteral("config"));
        QDir().mkpath(Path);
        WriteAll(Path + QStringLiteral("/Melvarin.ini"), Ini.toUtf8());
        WriteAll(Path + QStringLiteral("/ReplF.txt"), ReplF);
        WriteAll(Path + QStringLiteral("/ReplT.txt"), ReplT);
        return Path;
    }

  private slots:
    // A failure here keeps Qt Test from running any of the tests, so a missing or empty fixture is
    // reported once, by name, and not as a row of puzzling failures further on.
    void initTestCase() {
        QVERIFY(ConfigHome.isValid());
        for (const char* Name : {"tagged.mp3", "notag.mp3", "id3v2.mp3"}) {
            QVERIFY2(!FixtureBytes(QLatin1String(Name)).isEmpty(), Name);
        }
    }

    // The reset deletes the previous QTemporaryDir, and its destructor removes that folder with
    // whatever the last test left in it. Each row of a data-driven test therefore starts with an
    // empty folder too.
    void init() {
        Work.reset(new QTemporaryDir);
        QVERIFY(Work->isValid());
    }

    // Pins down the JSON form of show for three kinds of file: tagged, untagged, and one whose
    // comment leaves no room for a track number.
    void showJsonHasExactlyTheKeys() {
        const QString Tagged = Copy(QStringLiteral("tagged.mp3"));
        const QString NoTag = Copy(QStringLiteral("notag.mp3"));
        const QString V2 = Copy(QStringLiteral("id3v2.mp3"));
        const TRun R = Run({QStringLiteral("show"), QStringLiteral("--json"), Tagged, NoTag, V2});
        QCOMPARE(R.Status, 0);
        // A file without a tag is an ordinary result for show: it adds no message and leaves the
        // status at 0.
        QVERIFY(R.Err.isEmpty());
        // The output is one object per line, in the order of the arguments. Skipping empty parts
        // drops the piece after the last newline, which would otherwise count as a fourth line.
        const QStringList Lines = R.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(Lines.size(), 3);
        // The list is kept in sorted order because it is compared with the sorted keys of each
        // object. The comparison is exact, so a key added to or dropped from the tool's output has
        // to be changed here too.
        const QStringList Keys = {"album",   "artist", "comment", "genre", "genre_number",
                                  "has_tag", "id3v2",  "path",    "size",  "status",
                                  "title",   "track",  "year"};
        QList<QJsonObject> Objects;
        for (const QString& Line : Lines) {
            QJsonParseError Error;
            const QJsonDocument Doc = QJsonDocument::fromJson(Line.toUtf8(), &Error);
            QCOMPARE(Error.error, QJsonParseError::NoError);
            QStringList Got = Doc.object().keys();
            Got.sort();
            QCOMPARE(Got, Keys);
            Objects.append(Doc.object());
        }
        // T and N refer to elements inside Objects; they stay valid because nothing is appended
        // after this point.
        const QJsonObject& T = Objects[0];
        QCOMPARE(T["path"].toString(), Tagged);
        QCOMPARE(T["status"].toString(), QStringLiteral("ssTagRead"));
        QCOMPARE(T["has_tag"].toBool(), true);
        QCOMPARE(T["title"].toString(), QStringLiteral("Песня"));
        QCOMPARE(T["artist"].toString(), QStringLiteral("Группа"));
        QCOMPARE(T["album"].toString(), QStringLiteral("Альбом"));
        QCOMPARE(T["year"].toString(), QStringLiteral("2003"));
        QCOMPARE(T["comment"].toString(), QStringLiteral("Тест"));
        QCOMPARE(T["track"].toInt(), 3);
        QCOMPARE(T["genre"].toString(), QStringLiteral("Rock"));
        QCOMPARE(T["genre_number"].toInt(), 17);
        QCOMPARE(T["size"].toInteger(), 6397);

        const QJsonObject& N = Objects[1];
        QCOMPARE(N["status"].toString(), QStringLiteral("ssNoTag"));
        QCOMPARE(N["has_tag"].toBool(), false);
        // An untagged file has null here, not 0, because 0 is itself a genre in the ID3v1 table.
        // The check has to be isNull, since toInt() would turn null into 0 and hide the
        // difference.
        QVERIFY(N["genre_number"].isNull());
        QCOMPARE(N["title"].toString(), QString());
        // 6269 is 128 less than the 6397 of tagged.mp3, which is exactly the length of one tag.
        QCOMPARE(N["size"].toInteger(), 6269);

        // A comment that fills all 30 bytes: no track, the whole comment.
        QCOMPARE(Objects[2]["comment"].toString(),
                 QStringLiteral("A comment of thirty bytes, ok."));
        // A track number is stored in the last comment byte, and only if the byte before it is
        // NUL. Here the 29th byte is "k", so the final "." is text and not track 46.
        QCOMPARE(Objects[2]["track"].toInt(), 0);
        QCOMPARE(Objects[2]["genre_number"].toInt(), 8);
    }

    void showJsonGivesTheRawGenreByte() {
        // A genre number the table has no name for: the name is empty, the byte is kept.
        const QString Path = Copy(QStringLiteral("tagged.mp3"));
        // Where char is signed, this byte is stored as -56; the tool must read it as unsigned to
        // print 200.
        PatchTag(Path, 127, QByteArray(1, char(200)));
        const QJsonObject O = ShowJson(Path);
        QCOMPARE(O["genre"].toString(), QString());
        QCOMPARE(O["genre_number"].toInt(), 200);
    }

    // One run over four arguments, two of which fail, shows that a failure neither stops the run
    // nor spoils the output for the other files.
    void showPlainAndBadArguments() {
        const QString Tagged = Copy(QStringLiteral("tagged.mp3"));
        // The folder is named like a song, so that it is its being a folder, and not its name,
        // that decides the outcome.
        const QString Folder = Work->filePath(QStringLiteral("folder.mp3"));
        QVERIFY(QDir().mkdir(Folder));
        const QString Missing = Work->filePath(QStringLiteral("missing.mp3"));
        // The content is a valid tagged MP3, but the name ends in .bak. For show this is a status
        // to report, ssNotMp3, and not a failure: the exact comparison of the error text below
        // leaves no room for a message about it.
        const QString Text = Copy(QStringLiteral("tagged.mp3"), QStringLiteral("tagged.mp3.bak"));
        const TRun R = Run({QStringLiteral("show"), Tagged, Folder, Missing, Text});
        QCOMPARE(R.Status, 1);
        QVERIFY(R.Out.startsWith(Tagged + QLatin1Char('\n')));
        QVERIFY(R.Out.contains(QStringLiteral("  title:   Песня\n")));
        QVERIFY(R.Out.contains(QStringLiteral("  genre:   Rock (17)\n")));
        QVERIFY(R.Out.contains(QStringLiteral("  size:    6397 bytes\n")));
        // Every argument gets its block; the folder and the missing file also fail.
        QCOMPARE(R.Out.count(QStringLiteral("  status:")), 4);
        QVERIFY(R.Out.contains(QStringLiteral("ssNotMp3")));
        QCOMPARE(R.Err, Folder + QStringLiteral(": is a folder, not a file\n") + Missing +
                            QStringLiteral(": no such file\n"));
    }

#ifdef Q_OS_UNIX
    // Opening a pipe for reading normally waits until someone opens it for writing, and here
    // nobody does. Each command must therefore notice what kind of file it has without getting
    // stuck in the open.
    void fifoNeverBlocks() {
        const QString Fifo = Work->filePath(QStringLiteral("pipe.mp3"));
        QCOMPARE(mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
        for (const char* Command : {"show", "set", "remove", "trim", "rename"}) {
            QStringList Args{QLatin1String(Command)};
            // Without a field, set would end with a usage error, status 2, before it ever looked
            // at the pipe.
            if (qstrcmp(Command, "set") == 0) {
                Args << QStringLiteral("--title") << QStringLiteral("x");
            }
            const TRun R = Run(Args << Fifo);
            QCOMPARE(R.Status, 1);  // -1 would be a hang that was killed
            QVERIFY2(R.Err.contains(QStringLiteral("not a regular file")), qPrintable(R.Err));
        }
    }

    // The test plays the other program: it holds an flock on the file while the tool runs. Such a
    // lock is only advisory, so it stops the tool only because the tool asks for a lock itself.
    void fileHeldByAnotherProgramFails() {
        const QString Path = Copy(QStringLiteral("tagged.mp3"));
        const QByteArray Sum = Checksum(Path);
        const int Fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY);
        QVERIFY(Fd >= 0);
        // LOCK_NB makes the call fail at once if the lock cannot be had, so the test cannot hang
        // here.
        QCOMPARE(flock(Fd, LOCK_EX | LOCK_NB), 0);
        // The three results are gathered first and compared after the close, because a failed
        // QCOMPARE leaves the test function at once and would skip the close.
        const TRun Show = Run({QStringLiteral("show"), QStringLiteral("--json"), Path});
        const TRun Set =
            Run({QStringLiteral("set"), QStringLiteral("--title"), QStringLiteral("x"), Path});
        const TRun Remove = Run({QStringLiteral("remove"), Path});
        ::close(Fd);
        QCOMPARE(Show.Status, 1);
        // This is a search in the raw text, so it also relies on the JSON being compact, with no
        // blank after the colon.
        QVERIFY(Show.Out.contains(QStringLiteral("\"status\":\"ssNoAccess\"")));
        QCOMPARE(Set.Status, 1);
        QCOMPARE(Remove.Status, 1);
        QCOMPARE(Set.Err,
                 Path + QStringLiteral(": cannot open the file: in use by another program\n"));
        QCOMPARE(Remove.Err, Set.Err);
        QCOMPARE(Checksum(Path), Sum);
    }
#endif

    // Checks the same values twice: as text through show, and as bytes in the tag. Reading back
    // alone would not notice an encoding that is wrong in the same way for writing and reading.
    void setCyrillicReadsBackAndIsWindows1251OnDisk() {
        const QString Path = Copy(QStringLiteral("tagged.mp3"));
        const TRun R =
            Run({QStringLiteral("set"), QStringLiteral("--title"), QStringLiteral("Привет, мир"),
                 QStringLiteral("--album"), QStringLiteral("Ёлка"), Path});
        QCOMPARE(R.Status, 0);
        QVERIFY(R.Err.isEmpty());
        const QJsonObject O = ShowJson(Path);
        QCOMPARE(O["title"].toString(), QStringLiteral("Привет, мир"));
        QCOMPARE(O["album"].toString(), QStringLiteral("Ёлка"));
        // Untouched fields stay.
        QCOMPARE(O["artist"].toString(), QStringLiteral("Группа"));
        QCOMPARE(O["track"].toInt(), 3);
        QCOMPARE(TagField(Path, 3, 30), QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"));
        // In Windows-1251 the letter Ё is 0xA8, apart from the block 0xC0 to 0xFF that holds А to
        // я, so a conversion by a fixed shift would get this one wrong.
        QCOMPARE(TagField(Path, 63, 30), QByteArray("\xA8\xEB\xEA\xE0"));
        // TagField stops at the first NUL and would not show leftovers behind it. The title takes
        // 11 of its 30 bytes, so the other 19, from offset 14 on, must all be NUL.
        QCOMPARE(TagBytes(Path).mid(3 + 11, 19), QByteArray(19, '\0'));
    }

    // A file without a tag grows by one tag at its end, and the bytes it had before stay as they
    // were. Fields that were not given, such as the title, come out empty.
    void setAddsATagWithoutTouchingAudio() {
        const QString Path = Copy(QStringLiteral("notag.mp3"));
        const QByteArray Before = ReadAll(Path);
        const TRun R = Run({QStringLiteral("set"), QStringLiteral("--artist"),
                            QStringLiteral("Band"), QStringLiteral("--track"), QStringLiteral("7"),
                            QStringLiteral("--genre"), QStringLiteral("jazz"), Path});
        QCOMPARE(R.Status, 0);
        const QByteArray After = ReadAll(Path);
        QCOMPARE(After.size(), Before.size() + 128);
        QCOMPARE(After.left(Before.size()), Before);
        const QJsonObject O = ShowJson(Path);
        QCOMPARE(O["artist"].toString(), QStringLiteral("Band"));
        QCOMPARE(O["title"].toString(), QString());
        QCOMPARE(O["track"].toInt(), 7);
        QCOMPARE(O["genre_number"].toInt(), 8);  // the genre name in any letter case
    }

    // Cutting a value is a note on the error stream and not a failure: the status stays 0 and the
    // cut value is written.
    void setCutsLongValuesAndSaysSo() {
        const QString Path = Copy(QStringLiteral("tagged.mp3"));
        const QString Long = QStringLiteral("Очень длинное название песни, длиннее тридцати");
        const TRun R = Run({QStringLiteral("set"), QStringLiteral("--title"), Long,
                            QStringLiteral("--year"), QStringLiteral("199912"), Path});
        QCOMPARE(R.Status, 0);
        QVERIFY(R.Err.contains(QStringLiteral("title is longer than 30 characters")));
        QVERIFY(R.Err.contains(QStringLiteral("year is longer than 4 characters")));
        const QJsonObject O = ShowJson(Path);
        // The 30th character of Long is the blank after "песни,", so the cut value ends in a blank
        // that show does not give back. Without trimmed() the expected text would be 30 characters
        // against 29.
        QCOMPARE(O["title"].toString(), Long.left(30).trimmed());
        QCOMPARE(O["year"].toString(), QStringLiteral("1999"));
    }

    // One value that cannot be encoded refuses the whole change for each file: the valid artist is
    // not written either, and the untagged file does not gain a tag. The message names the first
    // such character, 日, which is U+65E5.
    void setRefusesCharactersWindows1251Lacks() {
        const QString A = Copy(QStringLiteral("tagged.mp3"));
        const QString B = Copy(QStringLiteral("notag.mp3"));
        const QByteArray SumA = Checksum(A);
        const QByteArray SumB = Checksum(B);
        const TRun R = Run({QStringLiteral("set"), QStringLiteral("--artist"), QStringLiteral("ok"),
                            QStringLiteral("--title"), QStringLiteral("日本"), A, B});
        QCOMPARE(R.Status, 1);
        QVERIFY(R.Err.contains(A + QStringLiteral(": the title holds the character U+65E5")));
        QVERIFY(R.Err.contains(B + QStringLiteral(": the title holds the character U+65E5")));
        QCOMPARE(Checksum(A), SumA);
        QCOMPARE(Checksum(B), SumB);
    }

    void setUnknownGenreIsNumber255WithANote() {
        const QString Path = Copy(QStringLiteral("tagged.mp3"));
        const TRun R = Run({QStringLiteral("set"), QStringLiteral("--genre"),
                            QStringLiteral("Nosuchgenre"), Path});
        QCOMPARE(R.Status, 0);
        QVERIFY(R.Err.contains(QStringLiteral("not in the genre table")));
        // QByteArray::at gives a char, so the expected value is cast as well; where char is
        // signed, a plain 255 would never be equal to it.
        QCOMPARE(TagBytes(Path).at(127), char(255));
    }

    // The two bad files come before the good one, so the good file is changed only if the run
    // carries on after a failure. The status is still 1.
    void setOnMixedFilesFailsOnlyTheBadOnes() {
        const QString Good = Copy(QStringLiteral("tagged.mp3"));
        // The bytes are those of a good tagged file, so the refusal rests on the name alone.
        // Unlike show, set counts such a name as a failure.
        const QString NotMp3 = Copy(QStringLiteral("tagged.mp3"), QStringLiteral("song.txt"));
        const QByteArray SumNotMp3 = Checksum(NotMp3);
        const QString Missing = Work->filePath(QStringLiteral("gone.mp3"));
        const TRun R = Run({QStringLiteral("set"), QStringLiteral("--year"), QStringLiteral("2024"),
                            NotMp3, Missing, Good});
        QCOMPARE(R.Status, 1);
        QCOMPARE(R.Err, NotMp3 +
                            QStringLiteral(": not an MP3 file (the name does not end in .mp3)\n") +
                            Missing + QStringLiteral(": no such file\n"));
        QCOMPARE(Checksum(NotMp3), SumNotMp3);
        QCOMPARE(ShowJson(Good)["year"].toString(), QStringLiteral("2024"));
        // Writing to a name that does not exist must not create the file.
        QVERIFY(!QFile::exists(Missing));
    }

    // Removing a tag overwrites its three-byte "TAG" marker with blanks. The file keeps its
    // length, and show then finds no tag in the slot.
    void removeBlanksTheMarker() {
        const QString Tagged = Copy(QStringLiteral("tagged.mp3"));
        const QString NoTag = Copy(QStringLiteral("notag.mp3"));
        const QByteArray SumNoTag = Checksum(NoTag);
        const qint64 Size = QFileInfo(Tagged).size();
        const TRun R = Run({QStringLiteral("remove"), Tagged, NoTag});
        QCOMPARE(R.Status, 0);
        QCOMPARE(QFileInfo(Tagged).size(), Size);
        QCOMPARE(TagBytes(Tagged).left(3), QByteArray("   "));
        QCOMPARE(ShowJson(Tagged)["status"].toString(), QStringLiteral("ssNoTag"));
        QCOMPARE(Checksum(NoTag), SumNoTag);  // no tag: nothing to remove, audio untouched
    }

    // Blanks and tabs at both ends of a value are removed and the freed bytes become NUL, while
    // blanks inside the value stay. An untagged file is left alone and is not a failure.
    void trimRewritesTheBlanks() {
        const QString Path = Copy(QStringLiteral("tagged.mp3"));
        // The patch has to cover the old value, or its tail would remain: these 14 bytes replace
        // the 5 of "Песня", and the 8 bytes below replace the 6 of "Группа".
        PatchTag(Path, 3, QByteArray("  two  words  "));
        PatchTag(Path, 33, QByteArray("\t artist"));
        const QString NoTag = Copy(QStringLiteral("notag.mp3"));
        const QByteArray SumNoTag = Checksum(NoTag);
        const TRun R = Run({QStringLiteral("trim"), Path, NoTag});
        QCOMPARE(R.Status, 0);
        // "two  words" keeps both inner blanks and is 10 bytes long, so 20 NUL bytes fill the
        // field up to 30.
        QCOMPARE(TagBytes(Path).mid(3, 30), QByteArray("two  words") + QByteArray(20, '\0'));
        QCOMPARE(TagBytes(Path).mid(33, 30), QByteArray("artist") + QByteArray(24, '\0'));
        QCOMPARE(TagField(Path, 63, 30), QByteArray("\xC0\xEB\xFC\xE1\xEE\xEC"));
        QCOMPARE(Checksum(NoTag), SumNoTag);
    }

    // Each row gives the options of one name run and the file name expected for the tag of
    // tagged.mp3. In these templates %1 is the title, %2 the artist, %3 the album and %7 the
    // track; ".mp3" is added after the template has been filled in. Of the --case values, 0 gives
    // lower case, 2 a capital for each word, 3 upper case, and 4 leaves the letters as they are.
    void name_data() {
        QTest::addColumn<QStringList>("Options");
        QTest::addColumn<QString>("Expected");
        QTest::newRow("template, each word")
            << QStringList{"--template", "%7. %2 - %1", "--case", "2"}
            << QStringLiteral("03. Группа - Песня.mp3");
        QTest::newRow("upper") << QStringList{"--template", "%2 - %1", "--case", "3"}
                               << QStringLiteral("ГРУППА - ПЕСНЯ.mp3");
        // The picture "000" pads track 3 to three digits, 003; the first row, without the option,
        // gets two, 03.
        QTest::newRow("lower, track picture")
            << QStringList{"--template", "%7 %1", "--track-format", "000", "--case", "0"}
            << QStringLiteral("003 песня.mp3");
        // The blank after %3 ends up before the extension: the name is not trimmed.
        QTest::newRow("keep case, blanks kept")
            << QStringList{"--template", " %3 ", "--case", "4"} << QStringLiteral(" Альбом .mp3");
        QTest::newRow("cap after")
            << QStringList{"--template", "%2-%1", "--case", "2", "--cap-after", ""}
            << QStringLiteral("Группа-песня.mp3");
        // With no options the settings come from ConfigHome. No test in this class puts settings
        // there, so this row sees the tool's defaults; a test that stored some would break it.
        QTest::newRow("stored defaults") << QStringList{} << QStringLiteral("Песня.mp3");
    }

    void name() {
        QFETCH(QStringList, Options);
        QFETCH(QString, Expected);
        const QString Path = Copy(QStringLiteral("tagged.mp3"));
        const TRun R = Run(QStringList{QStringLiteral("name")} + Options + QStringList{Path});
        // The error text is compared before the status, so that a failing row shows the tool's own
        // message.
        QCOMPARE(R.Err, QString());
        QCOMPARE(R.Status, 0);
        QCOMPARE(R.Out, Expected + QLatin1Char('\n'));
    }

    // Line n of ReplF.txt is replaced by line n of ReplT.txt. The artist and title first become
    // "группа - песня" by the stored format and lower case, then the two replacements apply.
    void nameReadsStoredSettingsWithoutWritingThem() {
        const QString Config =
            MakeConfig(QStringLiteral("[General]\nRenameFileFormat=%2 - %1\nWhatIsCaseType=0\n"),
                       "\xD0\xB5\r\n \r\n", "e\r\n_\r\n");
        // The checksum shows that the settings file is not rewritten, and the count of three files
        // at the end that nothing was added beside it.
        const QByteArray SumIni = Checksum(Config + QStringLiteral("/Melvarin.ini"));
        const QString Path = Copy(QStringLiteral("tagged.mp3"));
        const TRun R = Run({QStringLiteral("name"), QStringLiteral("--config-dir"), Config, Path});
        QCOMPARE(R.Status, 0);
        // "е" (Cyrillic) became "e" (Latin), blanks became "_".
        QCOMPARE(R.Out,
                 QStringLiteral("группа_-_п") + QLatin1Char('e') + QStringLiteral("сня.mp3\n"));
        QCOMPARE(Checksum(Config + QStringLiteral("/Melvarin.ini")), SumIni);
        QCOMPARE(QDir(Config).entryList(QDir::Files).size(), 3);
    }

    void nameWithUnpairedReplacementListsFails() {
        const QString Config = MakeConfig(QStringLiteral("[General]\n"), "a\r\nb\r\n", "x\r\n");
        const QString Path = Copy(QStringLiteral("tagged.mp3"));
        const TRun R =
            Run({QStringLiteral("rename"), QStringLiteral("--config-dir"), Config, Path});
        QCOMPARE(R.Status, 1);
        QVERIFY(R.Err.contains(QStringLiteral("line 2 of ReplF.txt")));
        QVERIFY(QFile::exists(Path));
    }

    // A file that fails gives no line on standard output, so a reader of that stream gets real
    // names only.
    void nameOfAFileWithoutTagFails() {
        const QString NoTag = Copy(QStringLiteral("notag.mp3"));
        const TRun R = Run({QStringLiteral("name"), NoTag});
        QCOMPARE(R.Status, 1);
        QCOMPARE(R.Out, QString());
        QCOMPARE(R.Err, NoTag + QStringLiteral(": the file has no tag\n"));
    }

    // The extension is accepted in any letter case, here .MP3, and the new name ends in lower-case
    // .mp3. The equal checksum shows that only the name changed.
    void renameInItsOwnFolder() {
        const QString Path = Copy(QStringLiteral("tagged.mp3"), QStringLiteral("a.MP3"));
        const QByteArray Sum = Checksum(Path);
        const TRun R =
            Run({QStringLiteral("rename"), QStringLiteral("--template"), QStringLiteral("%7. %1"),
                 QStringLiteral("--case"), QStringLiteral("2"), Path});
        QCOMPARE(R.Status, 0);
        const QString NewPath = Work->filePath(QStringLiteral("03. Песня.mp3"));
        QCOMPARE(R.Out, Path + QStringLiteral(" -> ") + NewPath + QLatin1Char('\n'));
        QVERIFY(!QFile::exists(Path));
        QCOMPARE(Checksum(NewPath), Sum);
    }

    // The target name is already taken by a file with other content. The rename must fail and
    // leave both files as they are, then go on to the next argument.
    void renameNeverOverwrites() {
        const QString Path = Copy(QStringLiteral("tagged.mp3"));
        const QString Existing = Work->filePath(QStringLiteral("Песня.mp3"));
        QVERIFY(WriteAll(Existing, "precious"));
        const QString Other = Copy(QStringLiteral("id3v2.mp3"));
        const TRun R =
            Run({QStringLiteral("rename"), QStringLiteral("--template"), QStringLiteral("%1"),
                 QStringLiteral("--case"), QStringLiteral("1"), Path, Other});
        QCOMPARE(R.Status, 1);
        QVERIFY(R.Err.startsWith(Path + QStringLiteral(": cannot rename to \"Песня.mp3\"")));
        QCOMPARE(ReadAll(Existing), QByteArray("precious"));
        QVERIFY(QFile::exists(Path));
        // The other file is still renamed.
        QVERIFY(QFile::exists(Work->filePath(QStringLiteral("Second song.mp3"))));
    }

    // Titles that would turn into a path if they were put into a file name unchecked: one into a
    // subfolder, one into the folder above.
    void renameRefusesNamesLeavingTheFolder_data() {
        QTest::addColumn<QString>("Title");
        QTest::newRow("slash") << QStringLiteral("AC/DC");
        QTest::newRow("dot dot and slash") << QStringLiteral("../up");
    }

    void renameRefusesNamesLeavingTheFolder() {
        QFETCH(QString, Title);
        const QString Path = Copy(QStringLiteral("tagged.mp3"));
        // The title itself is a valid tag value, so set accepts it; it is refused only once it
        // would become part of a file name.
        QCOMPARE(Run({QStringLiteral("set"), QStringLiteral("--title"), Title, Path}).Status, 0);
        // Folders are listed too, so a subfolder such as "AC" made on the way would show up in the
        // comparison.
        const QStringList Before =
            QDir(Work->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const TRun R =
            Run({QStringLiteral("rename"), QStringLiteral("--template"), QStringLiteral("%1"),
                 QStringLiteral("--case"), QStringLiteral("4"), Path});
        QCOMPARE(R.Status, 1);
        QVERIFY2(R.Err.contains(QStringLiteral("folder separator")), qPrintable(R.Err));
        QCOMPARE(QDir(Work->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), Before);
        QVERIFY(QFile::exists(Path));
    }

    void renameRefusesAnEmptyName() {
        const QString Path = Copy(QStringLiteral("tagged.mp3"));
        // An emptied comment makes the template below come out empty: in rename templates %6 is
        // the comment. The parse templates number differently, with %5 for the comment and %6 for
        // the genre.
        QCOMPARE(Run({QStringLiteral("set"), QStringLiteral("--comment"), QString(), Path}).Status,
                 0);
        const TRun R = Run(
            {QStringLiteral("rename"), QStringLiteral("--template"), QStringLiteral("%6"), Path});
        QCOMPARE(R.Status, 1);
        QCOMPARE(R.Err, Path + QStringLiteral(": the template gives an empty name\n"));
        QVERIFY(QFile::exists(Path));
        // An empty name with the extension added would be ".mp3", a hidden file on Unix.
        QVERIFY(!QFile::exists(Work->filePath(QStringLiteral(".mp3"))));
    }

    // Both copies carry the same tag and so get the same new name. A dry run leaves nothing on
    // disk to collide with, so the tool has to remember the names it has already given out to
    // report the second file as the real run would.
    void renameDryRunTouchesNothing() {
        const QString A = Copy(QStringLiteral("tagged.mp3"));
        const QString B = Copy(QStringLiteral("tagged.mp3"), QStringLiteral("copy.mp3"));
        const QStringList Before = QDir(Work->path()).entryList(QDir::Files);
        const TRun R = Run({QStringLiteral("rename"), QStringLiteral("--dry-run"),
                            QStringLiteral("--template"), QStringLiteral("%2 - %1"),
                            QStringLiteral("--case"), QStringLiteral("2"), A, B});
        // Both would get the same name: the second would find the first there.
        QCOMPARE(R.Status, 1);
        QCOMPARE(R.Out, A + QStringLiteral(" -> ") +
                            Work->filePath(QStringLiteral("Группа - Песня.mp3")) +
                            QLatin1Char('\n'));
        QVERIFY(R.Err.startsWith(B + QStringLiteral(": cannot rename to")));
        QCOMPARE(QDir(Work->path()).entryList(QDir::Files), Before);
    }

    // The target exists, but it is the file itself. This must count as success with its own
    // message, and not as a refusal to overwrite.
    void renameToTheSameNameIsNoChange() {
        const QString Path = Copy(QStringLiteral("tagged.mp3"), QStringLiteral("Песня.mp3"));
        const TRun R =
            Run({QStringLiteral("rename"), QStringLiteral("--template"), QStringLiteral("%1"),
                 QStringLiteral("--case"), QStringLiteral("1"), Path});
        QCOMPARE(R.Status, 0);
        QCOMPARE(R.Out, Path + QStringLiteral(" (unchanged)\n"));
        QVERIFY(QFile::exists(Path));
    }

    // The expected JSON is compared as text, so the order of the keys counts: it is fixed and not
    // alphabetical. Fields the template lacks are still present, as empty strings and track 0.
    void parse_data() {
        QTest::addColumn<QString>("Template");
        QTest::addColumn<QString>("Name");
        QTest::addColumn<QString>("Json");
        QTest::newRow("track and title")
            << QStringLiteral("%7. %1") << QStringLiteral("01. Intro.mp3")
            << QStringLiteral(
                   R"({"name":"01. Intro.mp3","title":"Intro","artist":"","album":"","year":"","comment":"","track":1,"genre":""})");
        // %2 ends at the first " - ", which gives "Группа"; %1 is last and keeps the second " - "
        // as part of the title.
        QTest::newRow("last placeholder takes the rest")
            << QStringLiteral("%2 - %1") << QStringLiteral("Группа - Песня - Live.mp3")
            << QStringLiteral(
                   R"({"name":"Группа - Песня - Live.mp3","title":"Песня - Live","artist":"Группа","album":"","year":"","comment":"","track":0,"genre":""})");
        QTest::newRow("comment and genre")
            << QStringLiteral("%5 [%6]") << QStringLiteral("Live at home [Rock].mp3")
            << QStringLiteral(
                   R"({"name":"Live at home [Rock].mp3","title":"","artist":"","album":"","year":"","comment":"Live at home","track":0,"genre":"Rock"})");
        // The "name" key repeats the argument as given, while matching uses only the part after
        // the last slash, without its extension.
        QTest::newRow("folder part ignored")
            << QStringLiteral("%1") << QStringLiteral("some/dir/Song.mp3")
            << QStringLiteral(
                   R"({"name":"some/dir/Song.mp3","title":"Song","artist":"","album":"","year":"","comment":"","track":0,"genre":""})");
    }

    // No file is created for the name: parse works on the text alone and succeeds without one.
    void parse() {
        QFETCH(QString, Template);
        QFETCH(QString, Name);
        QFETCH(QString, Json);
        const TRun R = Run({QStringLiteral("parse"), QStringLiteral("--json"),
                            QStringLiteral("--template"), Template, Name});
        QCOMPARE(R.Status, 0);
        QCOMPARE(R.Out, Json + QLatin1Char('\n'));
    }

    void parsePlain() {
        const TRun R = Run({QStringLiteral("parse"), QStringLiteral("--template"),
                            QStringLiteral("%7. %1"), QStringLiteral("05. Песня.mp3")});
        QCOMPARE(R.Status, 0);
        QVERIFY(R.Out.startsWith(QStringLiteral("05. Песня.mp3\n")));
        QVERIFY(R.Out.contains(QStringLiteral("  title:   Песня\n")));
        QVERIFY(R.Out.contains(QStringLiteral("  track:   5\n")));
    }

    // Each file is filled from its own name: "05. Группа - Песня" splits into track 05, artist and
    // title. The first file has no tag and gains one; the second keeps the fields that --fields
    // does not list.
    void fillFromOwnNames() {
        const QString A =
            Copy(QStringLiteral("notag.mp3"), QStringLiteral("05. Группа - Песня.mp3"));
        const QString B =
            Copy(QStringLiteral("tagged.mp3"), QStringLiteral("07. Band - Title.mp3"));
        const TRun R = Run({QStringLiteral("fill"), QStringLiteral("--template"),
                            QStringLiteral("%7. %2 - %1"), QStringLiteral("--fields"),
                            QStringLiteral("title,artist,track"), A, B});
        QCOMPARE(R.Status, 0);
        QVERIFY(R.Err.isEmpty());
        const QJsonObject OA = ShowJson(A);
        QCOMPARE(OA["title"].toString(), QStringLiteral("Песня"));
        QCOMPARE(OA["artist"].toString(), QStringLiteral("Группа"));
        QCOMPARE(OA["track"].toInt(), 5);
        // The text from the file name is stored in Windows-1251, as with set: five letters, five
        // bytes.
        QCOMPARE(TagField(A, 3, 30), QByteArray("\xCF\xE5\xF1\xED\xFF"));
        const QJsonObject OB = ShowJson(B);
        QCOMPARE(OB["title"].toString(), QStringLiteral("Title"));
        QCOMPARE(OB["track"].toInt(), 7);
        QCOMPARE(OB["album"].toString(), QStringLiteral("Альбом"));  // not listed: kept
        QCOMPARE(OB["genre_number"].toInt(), 17);
    }

    // It is --fields that decides what is written, not the template. The comment is listed but has
    // no placeholder, so it is emptied; the title has a placeholder but is not listed, so it stays
    // "Песня" and does not become "Song".
    void fillFieldMissingFromTemplateBecomesEmpty() {
        const QString Path = Copy(QStringLiteral("tagged.mp3"), QStringLiteral("Band - Song.mp3"));
        const TRun R =
            Run({QStringLiteral("fill"), QStringLiteral("--template"), QStringLiteral("%2 - %1"),
                 QStringLiteral("--fields"), QStringLiteral("comment"), Path});
        QCOMPARE(R.Status, 0);
        const QJsonObject O = ShowJson(Path);
        QCOMPARE(O["comment"].toString(), QString());
        QCOMPARE(O["title"].toString(), QStringLiteral("Песня"));
        // Writing the comment without the track clears the track bytes.
        QCOMPARE(O["track"].toInt(), 0);
    }

    // Each row holds a wrong command line and a piece of the message it must give. The argument
    // "F" stands for a real file, put in by usageErrors, so that the command line is the only
    // thing wrong.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("Args");
        QTest::addColumn<QString>("Message");
        QTest::newRow("no command") << QStringList{} << QStringLiteral("Usage:");
        QTest::newRow("unknown command")
            << QStringList{"frobnicate", "F"} << QStringLiteral("unknown command");
        QTest::newRow("option first")
            << QStringList{"--json", "show", "F"} << QStringLiteral("must come first");
        QTest::newRow("unknown option")
            << QStringList{"show", "--bogus", "F"} << QStringLiteral("bogus");
        QTest::newRow("no file") << QStringList{"show"} << QStringLiteral("no file given");
        QTest::newRow("set without a field")
            << QStringList{"set", "F"} << QStringLiteral("no field given");
        // The value must be a number as a whole: "12a" is refused and not read as 12.
        QTest::newRow("set bad track")
            << QStringList{"set", "--track", "12a", "F"} << QStringLiteral("--track");
        QTest::newRow("set track too big")
            << QStringList{"set", "--track", "1000", "F"} << QStringLiteral("--track");
        QTest::newRow("set missing value")
            << QStringList{"set", "F", "--title"} << QStringLiteral("title");
        QTest::newRow("bad case") << QStringList{"name", "--case", "5", "F"}
                                  << QStringLiteral("--case");
        QTest::newRow("rename bad case")
            << QStringList{"rename", "--case", "x", "F"} << QStringLiteral("--case");
        QTest::newRow("no config dir") << QStringList{"name", "--config-dir", "/no/such/dir", "F"}
                                       << QStringLiteral("--config-dir");
        QTest::newRow("fill without fields") << QStringList{"fill", "--template", "%1", "F"}
                                             << QStringLiteral("--fields is required");
        QTest::newRow("fill unknown field") << QStringList{"fill", "--fields", "title,size", "F"}
                                            << QStringLiteral("unknown field \"size\"");
        QTest::newRow("parse without name")
            << QStringList{"parse", "--template", "%1"} << QStringLiteral("no name");
    }

    void usageErrors() {
        QFETCH(QStringList, Args);
        QFETCH(QString, Message);
        const QString Path = Copy(QStringLiteral("tagged.mp3"));
        const QByteArray Sum = Checksum(Path);
        // The anchors limit the replacement to arguments that are exactly "F"; an F inside a
        // longer argument would be left alone. Args is the row's local copy, so the table itself
        // does not change.
        Args.replaceInStrings(QRegularExpression(QStringLiteral("^F$")), Path);
        const TRun R = Run(Args);
        // Status 2 sets a wrong command line apart from a failure on a file, which is 1. Nothing
        // goes to standard output, and the unchanged checksum shows that the mistake is caught
        // before anything is written.
        QCOMPARE(R.Status, 2);
        QCOMPARE(R.Out, QString());
        QVERIFY2(R.Err.contains(Message), qPrintable(R.Err));
        QCOMPARE(Checksum(Path), Sum);
    }

    // Help needs no file: a command with --help ends with 0, while the bare command "show" is a
    // usage error.
    void helpAndVersion() {
        const TRun Help = Run({QStringLiteral("--help")});
        QCOMPARE(Help.Status, 0);
        for (const char* Command :
             {"show", "set", "remove", "trim", "name", "rename", "parse", "fill"}) {
            // The blanks around the name make it match as a whole word; without them, "name" would
            // also be found inside "rename".
            QVERIFY(Help.Out.contains(QStringLiteral("  %1 ").arg(QLatin1String(Command))));
            const TRun One = Run({QLatin1String(Command), QStringLiteral("--help")});
            QCOMPARE(One.Status, 0);
            QVERIFY2(One.Out.startsWith(
                         QStringLiteral("Usage: melvarin-cli %1 ").arg(QLatin1String(Command))),
                     qPrintable(One.Out));
        }
        const TRun Version = Run({QStringLiteral("--version")});
        QCOMPARE(Version.Status, 0);
        QVERIFY(Version.Out.startsWith(QStringLiteral("melvarin-cli ")));
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The .moc file
// is included below because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
