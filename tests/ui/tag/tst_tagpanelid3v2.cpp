// The tag panel's ID3v2 line: its text for each shape of tag, its hint, and
// its state after an update written under each mode of the setting.

#include "cp1251.h"
#include "fakeprompts.h"
#include "id3v2util.h"
#include "platform/appcontext.h"
#include "tag/filegroupwidget.h"
#include "tag/tagpanel.h"
#include "tag/tagpanelwidget.h"
#include "testutil.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Id3v2Util;
using namespace TestUtil;

Q_DECLARE_METATYPE(TId3v2Mode)

namespace {

// An empty Path stands for no selection: the count is then 0. Tests change Path directly before
// they trigger the panel.
class TOneFile final : public ITagPanelSelection {
  public:
    QString Path;
    int SelectedCount() const override { return Path.isEmpty() ? 0 : 1; }
    QString FirstSelectedCaption() const override { return QFileInfo(Path).fileName(); }
    QString FirstSelectedPath() const override { return Path; }
    QStringList SelectedPaths() override { return {Path}; }
    QString FolderPath() const override { return QFileInfo(Path).path(); }
};

// The player as the tag store sees it: it holds its file with an exclusive
// lock, so the file cannot be read while it plays.
class THoldingPlayer final : public IPlayerFileHolder {
  public:
    ~THoldingPlayer() override { Stop(); }
    // Stop comes first because flock waits for a lock held through another descriptor, even one of
    // the same process: holding the same file twice would otherwise hang the test. A failed
    // QVERIFY leaves only Hold, and the calling test runs on.
    void Hold(const QString& Path) {
        Stop();
        File = Path;
        Fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY);
        QVERIFY(Fd >= 0 && ::flock(Fd, LOCK_EX) == 0);
    }
    // Closing the descriptor drops the lock. Setting Fd to -1 makes a second call harmless, as
    // when the destructor follows a test's own Stop.
    void Stop() {
        if (Fd >= 0) {
            ::close(Fd);
            Fd = -1;
        }
    }
    // File keeps its value after Stop, so Fd decides whether a file is reported as held.
    QString PlayerFileName() const override { return Fd >= 0 ? File : QString(); }
    TSongInfo PlayingSong() const override { return {}; }
    qint32 ReleasePlayerFile() override {
        Stop();
        return 0;
    }
    // The number is ignored: taking the file up again just locks it anew.
    void PlayFile(qint32, const QString& FileName) override { Hold(FileName); }

  private:
    QString File;
    int Fd = -1;
};

}  // namespace

class TestTagPanelId3v2 : public QObject {
    Q_OBJECT

    QTemporaryDir Dir;
    TTagPanelWidget Controls;
    TFileGroupWidget FileGroup;
    TGenreTable Genres;
    TPlayerRelay Player;
    // Members are built in the order declared, so Genres and Player must stay above the store that
    // is built from them.
    TTagStore Tags{Genres, Player};
    TFakePrompts Prompts;
    TOneFile Selection;
    TSongInfo CurrentSong;
    bool ShowingInfo = false;
    // Declared last, so it is destroyed before the controls, store and selection it was given.
    std::unique_ptr<TTagPanel> Panel;

    // Puts the tag in front of the fixture's bytes, where ID3v2 belongs; an empty Tag leaves the
    // fixture as it is.
    QString File(const QString& Name, const QByteArray& Tag) {
        const QString Path = Dir.filePath(Name);
        WriteAll(Path, Tag + FixtureBytes("tagged.mp3"));  // "Песня", "Группа" ...
        return Path;
    }

  private slots:
    void initTestCase() {
        Genres.LoadTable(QStringLiteral(MELVARIN_TEST_DATA "/../../data/GenresTable.ini"));
        Panel = std::make_unique<TTagPanel>(Controls, FileGroup, Tags, Prompts, Selection,
                                            CurrentSong, ShowingInfo);
        Panel->ConnectControls(true);
    }

    void line_data() {
        QTest::addColumn<QByteArray>("Tag");
        QTest::addColumn<QString>("Text");
        QTest::addColumn<QString>("HintHas");
        // Gives Windows-1251 bytes, which the Latin frames below then label as Latin-1.
        const auto W = [](const QString& T) { return Cp1251::EncodeLossy(T); };
        const QList<TRawFrame> Same = {{"TIT2", Utf8Text(u"Песня"_qs)},
                                       {"TPE1", Utf8Text(u"Группа"_qs)},
                                       {"TALB", Utf8Text(u"Альбом"_qs)},
                                       {"TDRC", Utf8Text("2003")},
                                       {"COMM", CommPayload('\3', "rus", "", u"Тест"_qs.toUtf8())},
                                       {"TRCK", Utf8Text("3")},
                                       {"TCON", Utf8Text("17")}};
        // The same values in ID3v2.3 form: TYER in place of TDRC, and the genre number in
        // parentheses.
        const QList<TRawFrame> Latin = {{"TIT2", Latin1Text(W(u"Песня"_qs))},
                                        {"TPE1", Latin1Text(W(u"Группа"_qs))},
                                        {"TALB", Latin1Text(W(u"Альбом"_qs))},
                                        {"TYER", Latin1Text("2003")},
                                        {"COMM", CommPayload('\0', "rus", "", W(u"Тест"_qs))},
                                        {"TRCK", Latin1Text("3")},
                                        {"TCON", Latin1Text("(17)")}};
        QList<TRawFrame> Other = Same;
        // Index 1 is the TPE1 frame of Same, so the order of that list matters here.
        Other[1] = {"TPE1", Utf8Text(u"Другая группа"_qs)};
        QTest::newRow("none") << QByteArray() << "ID3v2: нет"
                              << "нет тега ID3v2";
        QTest::newRow("agrees") << RawTag(4, Same, 64) << "ID3v2: совпадает"
                                << "Исполнитель: Группа";
        QTest::newRow("Latin-1 Cyrillic agrees") << RawTag(3, Latin, 64) << "ID3v2: совпадает"
                                                 << "Windows-1251";
        QTest::newRow("differs") << RawTag(4, Other, 64) << "ID3v2: отличается"
                                 << "Исполнитель: Другая группа";
        QTest::newRow("unreadable")
            << QByteArray("ID3\x03\x00\x00\x00\x10\x00\x00", 10) << "ID3v2: не читается"
            << "не читается";
    }
    void line() {
        QFETCH(QByteArray, Tag);
        QFETCH(QString, Text);
        QFETCH(QString, HintHas);
        Selection.Path = File("f.mp3", Tag);
        Panel->ShowInfoClick();
        QCOMPARE(Controls.Id3v2Label->text(), Text);
        // The label must match exactly, but the hint need only contain the fragment; a failure
        // prints the whole hint.
        QVERIFY2(Controls.Id3v2Label->toolTip().contains(HintHas),
                 qPrintable(Controls.Id3v2Label->toolTip()));
    }

    // After an update the line tells the tag as it now is.
    // Playback starts (the panel is refreshed with the file held), then stops:
    // the line keeps telling the file's ID3v2 tag all along.
    void lineThroughPlayback() {
        THoldingPlayer Holder;
        Player.SetTarget(&Holder);
        // Declared after Holder, so it runs first on leaving, also after a failed check, and the
        // relay never points at a destroyed player.
        const auto Detach = qScopeGuard([this] { Player.SetTarget(nullptr); });
        Selection.Path = File("p.mp3", RawTag(4, {{"TIT2", Utf8Text(u"Другое"_qs)}}, 64));
        Panel->ShowInfoClick();
        const QString Shown = Controls.Id3v2Label->text();
        QCOMPARE(Shown, QStringLiteral("ID3v2: отличается"));
        Holder.Hold(Selection.Path);
        Panel->ShowInfoClick();
        // Proves that the panel met the lock, so the unchanged line below does not come from a
        // fresh reading of the file.
        QCOMPARE(CurrentSong.Status, ssHeldByPlayer);
        QCOMPARE(Controls.Id3v2Label->text(), Shown);
        Holder.Stop();
        QCOMPARE(Controls.Id3v2Label->text(), Shown);
        Panel->ShowInfoClick();
        QCOMPARE(Controls.Id3v2Label->text(), Shown);
        // A held file the panel never read shows no guess.
        const QString Other = File("q.mp3", QByteArray());
        Holder.Hold(Other);
        Selection.Path = Other;
        Panel->ShowInfoClick();
        // Readable, this untagged file would give "ID3v2: нет", as in the "none" row. The empty
        // text also shows that the line of p.mp3 is not carried over.
        QCOMPARE(Controls.Id3v2Label->text(), QString());
    }

    void afterUpdate_data() {
        QTest::addColumn<TId3v2Mode>("Mode");
        QTest::addColumn<QByteArray>("Tag");
        QTest::addColumn<QString>("Text");
        // Every field as the ID3v1 tag has it, but the title.
        const QByteArray Differs =
            RawTag(4,
                   {{"TIT2", Utf8Text(u"Другое"_qs)},
                    {"TPE1", Utf8Text(u"Группа"_qs)},
                    {"TALB", Utf8Text(u"Альбом"_qs)},
                    {"TDRC", Utf8Text("2003")},
                    {"COMM", CommPayload('\3', "rus", "", u"Тест"_qs.toUtf8())},
                    {"TRCK", Utf8Text("3")},
                    {"TCON", Utf8Text("Rock")}},
                   64);
        // The new title goes to the file but the ID3v2 title stays "Другое", so the two still
        // differ.
        QTest::newRow("never") << TId3v2Mode::Never << Differs << "ID3v2: отличается";
        QTest::newRow("update") << TId3v2Mode::Update << Differs << "ID3v2: совпадает";
        // Update changes a tag that is there but does not create one; the next row shows that
        // Always does.
        QTest::newRow("update, none") << TId3v2Mode::Update << QByteArray() << "ID3v2: нет";
        QTest::newRow("always, none") << TId3v2Mode::Always << QByteArray() << "ID3v2: совпадает";
    }
    void afterUpdate() {
        QFETCH(TId3v2Mode, Mode);
        QFETCH(QByteArray, Tag);
        QFETCH(QString, Text);
        // Must precede the update, which writes under the mode set in the store at that time.
        Tags.SetId3v2Options({Mode, 3});
        Selection.Path = File("u.mp3", Tag);
        Panel->ShowInfoClick();
        Controls.SongEdt->setText(u"Новая песня"_qs);
        // The same comment as in the Differs tag, so the title alone decides the result.
        Controls.RemEdt->setText(u"Тест"_qs);
        Panel->BtnUpdateClick();
        // ShowInfoClick is not called again: the update itself has to refresh the line.
        QCOMPARE(Controls.Id3v2Label->text(), Text);
        // The store is shared by all tests, so the default options are put back.
        Tags.SetId3v2Options({});
    }
};

// Creates the application object before the test object, which the widgets among its members
// require.
QTEST_MAIN(TestTagPanelId3v2)
#include "tst_tagpanelid3v2.moc"
