// The file list's columns without the main window: the choice of columns kept
// in the settings and brought back, the tag columns read in the background,
// sorting (numbers, Russian text, empty values last, both directions), the
// selection and the list order after a sort, the wait for the tags that Esc
// ends, the budget of a turn of the background reading, the rows in sight
// read first, and rows read again after a command changed their files.
#include "appsettings.h"
#include "browser/filebrowser.h"
#include "browser/filebrowserwidget.h"
#include "browser/tagcolumns.h"
#include "cp1251.h"
#include "stuckdrive.h"
#include "tagstore.h"
#include "testutil.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// An MP3 file of a little silence and an ID3v1 tag written byte by byte.
struct TTagBytes {
    QString Title, Artist, Year;
    int Track = 0;
};

QByteArray Field(const QString& Text, int Width) {
    QByteArray Bytes = Cp1251::Encode(Text).value_or(QByteArray()).left(Width);
    Bytes.append(QByteArray(Width - Bytes.size(), '\0'));
    return Bytes;
}

QByteArray Mp3With(const TTagBytes& T) {
    QByteArray File(600, '\0');
    File += "TAG" + Field(T.Title, 30) + Field(T.Artist, 30) + Field(QStringLiteral("Альбом"), 30) +
            Field(T.Year, 4) + Field({}, 28);
    File += char(0);
    File += char(T.Track);
    File += char(255);
    return File;
}

}  // namespace

class TFileColumnsTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void defaultLookIsTheNameAlone();
    void columnChoiceIsSavedAndRestored();
    void badSavedColumnsAreIgnored();
    void tagCellsAreReadInTheBackground();
    void sortOrder_data();
    void sortOrder();
    void sortKeepsTheSelectionAndGivesTheBatchOrder();
    void sortStaysForTheNextList();
    void escKeepsTheOldOrder_data();
    void escKeepsTheOldOrder();
    void aTurnStopsOnceItsBudgetIsSpent();
    void rowsInSightAreReadFirst();
    void rowsAreReadAgainAfterAChange();

  private:
    std::unique_ptr<QTemporaryDir> Dir;
    TAppSettings Settings;
    TGenreTable Genres;
    TNoPlayer NoPlayer;
    std::unique_ptr<TTagStore> Tags;
    std::unique_ptr<TFileBrowserWidget> Panel;
    std::unique_ptr<TFileBrowser> Browser;

    void Make() {
        Browser.reset();
        Panel = std::make_unique<TFileBrowserWidget>();
        Panel->resize(400, 300);
        Browser = std::make_unique<TFileBrowser>(Settings, Panel.get(),
                                                 TDrives{} /* no computer folder here */);
        Browser->SetTagReader(*Tags, 2);
        Browser->RestoreColumns();
    }
    void Write(const QString& Name, const TTagBytes& T) {
        QVERIFY(TestUtil::WriteAll(Dir->filePath(Name), Mp3With(T)));
    }
    void Fill() {
        Browser->FillFileList(Dir->path(), {});
        QVERIFY(Browser->WaitForFill());
    }
    void WaitForTags() { QTRY_VERIFY_WITH_TIMEOUT(Browser->TagFiller()->AllRead(), 20000); }
    QStringList Captions() const {
        QStringList C;
        for (int i = 0; i < Browser->Count(); ++i) {
            C << Browser->Item(i).Caption();
        }
        return C;
    }
    QString Cell(const QString& Caption, int Column) const {
        for (int i = 0; i < Browser->Count(); ++i) {
            if (Browser->Item(i).Caption() == Caption) {
                return Browser->FileModel()->CellText(i, Column);
            }
        }
        return QStringLiteral("<not listed>");
    }
    // The usual corpus of the sorting cases.
    void WriteCorpus() {
        Write(QStringLiteral("10.mp3"),
              {QStringLiteral("ж"), QStringLiteral("Щука"), QStringLiteral("2003"), 10});
        Write(QStringLiteral("2.mp3"),
              {QStringLiteral("Ель"), QStringLiteral("ёж"), QStringLiteral("199"), 2});
        Write(QStringLiteral("a.mp3"), {QStringLiteral("е"), QStringLiteral("арбуз"), {}, 0});
        Write(QStringLiteral("b.mp3"), {{}, {}, QStringLiteral("19xx"), 1});
        Write(QStringLiteral("Б.mp3"),
              {QStringLiteral("Zed"), QStringLiteral("Ель"), QStringLiteral("1985"), 3});
    }
};

void TFileColumnsTest::init() {
    Settings = TAppSettings();
    Dir = std::make_unique<QTemporaryDir>();
    Tags = std::make_unique<TTagStore>(Genres, NoPlayer);
    Make();
}

void TFileColumnsTest::cleanup() {
    Browser.reset();
    Panel.reset();
    Tags.reset();
    Dir.reset();
}

void TFileColumnsTest::defaultLookIsTheNameAlone() {
    TFileListView* List = Browser->FileLB();
    QVERIFY(List->IsColumnShown(lcName));
    for (int Column = lcTitle; Column < lcCount; ++Column) {
        QVERIFY(!List->IsColumnShown(Column));
    }
    QVERIFY(List->Header()->isHidden());
    QVERIFY(!Browser->TagFiller()->IsActive());  // nothing is read for the name alone
    QCOMPARE(Settings.ListColumns, QString());
    // The menu offers every column but the name.
    QCOMPARE(Browser->ColumnsMenu()->actions().size(), lcCount - 1);
    QCOMPARE(Browser->ColumnsMenu()->actions().at(lcArtist - 1)->text(),
             QStringLiteral("Исполнитель"));
}

void TFileColumnsTest::columnChoiceIsSavedAndRestored() {
    TFileListView* List = Browser->FileLB();
    Browser->ColumnsMenu()->actions().at(lcArtist - 1)->setChecked(true);
    Browser->SetColumnShown(lcFolder, true);
    QVERIFY(!List->Header()->isHidden());
    QHeaderView* Header = List->Header();
    Header->moveSection(Header->visualIndex(lcFolder), 0);  // as by dragging the heading
    Header->resizeSection(lcArtist, 150);
    QCOMPARE(Settings.ListColumns, QStringLiteral("folder:110 name:220 artist:150"));
    QVERIFY(Browser->TagFiller()->IsActive());

    // The next start shows the same columns in the same order and widths.
    Make();
    List = Browser->FileLB();
    Header = List->Header();
    QVERIFY(List->IsColumnShown(lcArtist) && List->IsColumnShown(lcFolder));
    QVERIFY(!List->IsColumnShown(lcTitle));
    QCOMPARE(Header->logicalIndex(0), int(lcFolder));
    QCOMPARE(Header->logicalIndex(1), int(lcName));
    QCOMPARE(Header->sectionSize(lcArtist), 150);
    QCOMPARE(Settings.ListColumns, QStringLiteral("folder:110 name:220 artist:150"));

    // Hiding the last extra column gives back the designed look.
    Browser->SetColumnShown(lcArtist, false);
    Browser->SetColumnShown(lcFolder, false);
    QVERIFY(Header->isHidden());
    QCOMPARE(Settings.ListColumns, QString());
    QVERIFY(!Browser->TagFiller()->IsActive());
}

void TFileColumnsTest::badSavedColumnsAreIgnored() {
    // Unknown keys, twice-named columns and absurd widths are left out; the
    // name column cannot be hidden.
    Settings.ListColumns = QStringLiteral("bogus:50 artist:abc artist:90 year:99999 :3");
    Settings.ListSort = QStringLiteral("-nonsense");
    Make();
    TFileListView* List = Browser->FileLB();
    QVERIFY(List->IsColumnShown(lcName));
    QVERIFY(List->IsColumnShown(lcArtist));
    QVERIFY(List->IsColumnShown(lcYear));
    QCOMPARE(List->Header()->sectionSize(lcArtist), 110);  // "abc" is no width
    QCOMPARE(List->Header()->sectionSize(lcYear), 110);
    QCOMPARE(Browser->SortColumn(), -1);
    Browser->SetColumnShown(lcName, false);
    QVERIFY(List->IsColumnShown(lcName));
}

void TFileColumnsTest::tagCellsAreReadInTheBackground() {
    Write(QStringLiteral("one.mp3"),
          {QStringLiteral("Песня"), QStringLiteral("Группа"), QStringLiteral("2003"), 7});
    QVERIFY(TestUtil::WriteAll(Dir->filePath(QStringLiteral("notag.mp3")), QByteArray(700, 'x')));
    Browser->SetColumnShown(lcArtist, true);
    Fill();
    WaitForTags();
    QCOMPARE(Cell(QStringLiteral("one.mp3"), lcTitle), QStringLiteral("Песня"));
    QCOMPARE(Cell(QStringLiteral("one.mp3"), lcArtist), QStringLiteral("Группа"));
    QCOMPARE(Cell(QStringLiteral("one.mp3"), lcAlbum), QStringLiteral("Альбом"));
    QCOMPARE(Cell(QStringLiteral("one.mp3"), lcYear), QStringLiteral("2003"));
    QCOMPARE(Cell(QStringLiteral("one.mp3"), lcTrack), QStringLiteral("7"));
    QCOMPARE(Cell(QStringLiteral("one.mp3"), lcFolder), Dir->path());
    QCOMPARE(Cell(QStringLiteral("notag.mp3"), lcTitle), QString());
    QCOMPARE(Cell(QStringLiteral("notag.mp3"), lcTrack), QString());
    // The note of progress is gone once all are read.
    QVERIFY(Panel->FileLB->viewport()->findChild<QLabel*>(QStringLiteral("TagNote"))->isHidden());

    // A file gone since the listing shows why in the title, as the tag panel does.
    QVERIFY(QFile::remove(Dir->filePath(QStringLiteral("one.mp3"))));
    Browser->FilesChanged({Dir->filePath(QStringLiteral("one.mp3"))});
    WaitForTags();
    QCOMPARE(Cell(QStringLiteral("one.mp3"), lcTitle), QStringLiteral("Файл не существует"));
    QCOMPARE(Cell(QStringLiteral("one.mp3"), lcArtist), QString());
}

void TFileColumnsTest::sortOrder_data() {
    QTest::addColumn<int>("Column");
    QTest::addColumn<bool>("Down");
    QTest::addColumn<QStringList>("Expected");
    // Russian order: а б ... е ё ж ... щ; letter case does not count; an
    // empty value comes last both ways; equal values keep the list's order.
    // ё counts as е at first, so "ёж" comes before "Ель".
    QTest::newRow("artist") << int(lcArtist) << false
                            << QStringList{"a.mp3", "2.mp3", "Б.mp3", "10.mp3", "b.mp3"};
    QTest::newRow("artist reversed")
        << int(lcArtist) << true << QStringList{"10.mp3", "Б.mp3", "2.mp3", "a.mp3", "b.mp3"};
    QTest::newRow("title: Cyrillic before Latin, a shorter text first")
        << int(lcTitle) << false << QStringList{"a.mp3", "2.mp3", "10.mp3", "Б.mp3", "b.mp3"};
    QTest::newRow("track as a number")
        << int(lcTrack) << false << QStringList{"b.mp3", "2.mp3", "Б.mp3", "10.mp3", "a.mp3"};
    QTest::newRow("track reversed, none last")
        << int(lcTrack) << true << QStringList{"10.mp3", "Б.mp3", "2.mp3", "b.mp3", "a.mp3"};
    QTest::newRow("year: numbers as numbers, then other text")
        << int(lcYear) << false << QStringList{"2.mp3", "Б.mp3", "10.mp3", "b.mp3", "a.mp3"};
    QTest::newRow("name: numbers inside names as numbers")
        << int(lcName) << false << QStringList{"2.mp3", "10.mp3", "Б.mp3", "a.mp3", "b.mp3"};
}

void TFileColumnsTest::sortOrder() {
    QFETCH(int, Column);
    QFETCH(bool, Down);
    QFETCH(QStringList, Expected);
    WriteCorpus();
    Browser->SetColumnShown(lcArtist, true);
    Fill();
    // The sort waits for the tags by itself.
    QVERIFY(Browser->SortBy(Column, Down ? Qt::DescendingOrder : Qt::AscendingOrder));
    QCOMPARE(Captions(), Expected);
    QCOMPARE(Settings.ListSort, (Down ? QStringLiteral("-") : QString()) + ColumnKey(Column));
}

void TFileColumnsTest::sortKeepsTheSelectionAndGivesTheBatchOrder() {
    WriteCorpus();
    Browser->SetColumnShown(lcArtist, true);
    Fill();
    const int Ten = Browser->FindCaption(QStringLiteral("10.mp3"));
    const int A = Browser->FindCaption(QStringLiteral("a.mp3"));
    Browser->SelectRow(Ten);
    Browser->SelectRow(A);
    Browser->FileSelection()->setCurrentIndex(Browser->FileModel()->index(A),
                                              QItemSelectionModel::NoUpdate);
    QVERIFY(Browser->SortBy(lcArtist, Qt::DescendingOrder));
    // The same two files are selected; the batch commands, which take the
    // selected rows in list order, meet them in the sorted order.
    QStringList Selected;
    for (int Row : Browser->SelectedRows()) {
        Selected << Browser->Item(Row).Caption();
    }
    QCOMPARE(Selected, QStringList({"10.mp3", "a.mp3"}));
    QCOMPARE(Browser->FirstSelectedCaption(), QStringLiteral("10.mp3"));
    QCOMPARE(Browser->Item(Browser->FileSelection()->currentIndex().row()).Caption(),
             QStringLiteral("a.mp3"));
    QVERIFY(Browser->SortBy(lcArtist, Qt::AscendingOrder));
    QCOMPARE(Browser->FirstSelectedCaption(), QStringLiteral("a.mp3"));
}

void TFileColumnsTest::sortStaysForTheNextList() {
    WriteCorpus();
    Browser->SetColumnShown(lcArtist, true);
    Fill();
    QVERIFY(Browser->SortBy(lcArtist, Qt::AscendingOrder));
    // A refill (the refresh, the list after a rename) is sorted again once
    // its tags are read; so is the list of the next start.
    Fill();
    QTRY_COMPARE_WITH_TIMEOUT(Captions(),
                              QStringList({"a.mp3", "2.mp3", "Б.mp3", "10.mp3", "b.mp3"}), 20000);
    Make();
    QCOMPARE(Browser->SortColumn(), int(lcArtist));
    Fill();
    QTRY_COMPARE_WITH_TIMEOUT(Captions(),
                              QStringList({"a.mp3", "2.mp3", "Б.mp3", "10.mp3", "b.mp3"}), 20000);
    // A sort by the name needs no tags and comes with the list.
    QVERIFY(Browser->SortBy(lcName, Qt::DescendingOrder));
    Fill();
    QCOMPARE(Captions(), QStringList({"b.mp3", "a.mp3", "Б.mp3", "10.mp3", "2.mp3"}));
}

void TFileColumnsTest::escKeepsTheOldOrder_data() {
    QTest::addColumn<QString>("Before");  // the sort before, as ListSort keeps it
    QTest::addColumn<QStringList>("Order");
    QTest::newRow("unsorted") << QString()
                              << QStringList{"10.mp3", "2.mp3", "a.mp3", "b.mp3", "Б.mp3"};
    QTest::newRow("by name, reversed")
        << QStringLiteral("-name") << QStringList{"b.mp3", "a.mp3", "Б.mp3", "10.mp3", "2.mp3"};
}

// A sort by a tag column while the tags cannot be read (a drive that does not
// answer) waits with the busy cursor and its notice; Esc ends the wait: the
// list keeps its order and its sort, the cursor is the usual one again, and
// the tags read later do not sort the list behind the user's back.
void TFileColumnsTest::escKeepsTheOldOrder() {
    QFETCH(QString, Before);
    QFETCH(QStringList, Order);
    WriteCorpus();
    Settings.ListSort = Before;
    Make();
    TestUtil::TStuckDrive Stuck;
    Browser->TagFiller()->ReadGate = Stuck.Gate();
    Browser->SetColumnShown(lcArtist, true);
    Fill();
    QTRY_VERIFY_WITH_TIMEOUT(Stuck.Waiting() >= 1, 5000);
    const QStringList Shown = Captions();
    if (Before.isEmpty()) {
        // Unsorted: the order the folder was read in, whatever it is.
        QCOMPARE(QSet<QString>(Shown.begin(), Shown.end()),
                 QSet<QString>(Order.begin(), Order.end()));
    } else {
        QCOMPARE(Shown, Order);
    }
    const int SortedBy = Browser->SortColumn();

    TFileListView* List = Browser->FileLB();
    TestUtil::TEscWhenWaiting Esc(List->viewport(), List, QStringLiteral("TagWaitLabel"));
    QVERIFY(!Browser->SortBy(lcArtist, Qt::AscendingOrder));
    QVERIFY(Esc.Pressed);
    QCOMPARE(Esc.Cursor, Qt::WaitCursor);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(List->viewport()->findChild<QLabel*>(QStringLiteral("TagWaitLabel"))->isHidden());
    QCOMPARE(Captions(), Shown);
    QCOMPARE(Browser->SortColumn(), SortedBy);
    QCOMPARE(Settings.ListSort, Before);
    QCOMPARE(List->Header()->isSortIndicatorShown(), SortedBy >= 0);
    if (SortedBy >= 0) {
        QCOMPARE(List->Header()->sortIndicatorSection(), SortedBy);
    }

    // The drive answers again: the cells fill, the order stays.
    Stuck.Release();
    WaitForTags();
    QCOMPARE(Cell(QStringLiteral("a.mp3"), lcArtist), QStringLiteral("арбуз"));
    QCOMPARE(Captions(), Shown);
    // And a sort asked for now is made at once.
    QVERIFY(Browser->SortBy(lcArtist, Qt::AscendingOrder));
    QCOMPARE(Captions(), QStringList({"a.mp3", "2.mp3", "Б.mp3", "10.mp3", "b.mp3"}));
}

// The structure that keeps the event loop moving while tags are read: a turn
// stores at most one chunk of results once its time budget is spent, however
// many the pool has read; the rest is stored by the next turns, none lost and
// none put in the wrong row. The clock is the test's own, which says at every
// look that the budget is spent: no figure of this machine's speed counts.
void TFileColumnsTest::aTurnStopsOnceItsBudgetIsSpent() {
    constexpr int kFiles = 1200;
    for (int i = 0; i < kFiles; ++i) {
        Write(QStringLiteral("%1.mp3").arg(i, 4, 10, QLatin1Char('0')),
              {QStringLiteral("Песня %1").arg(i), QStringLiteral("Группа"), {}, 0});
    }
    Fill();  // the name alone: nothing is read yet
    TTagColumnFiller* Filler = Browser->TagFiller();
    QCOMPARE(Browser->FileModel()->TagsRead(), 0);
    Filler->SetThreadSetting(8);  // 16 batches of 32 files given out at a time
    qint64 Now = 0;
    Filler->Clock = [&Now] { return Now += TTagColumnFiller::kApplyMs; };
    Browser->SetColumnShown(lcTitle, true);

    // One turn gives the first batches out (the rows in sight, then the rest
    // from the top); the test waits, without turning the event loop, until
    // the pool has read more than two chunks.
    Filler->Poll();
    const int Enough = 2 * TTagColumnFiller::kApplyChunk + 1;
    const QDeadlineTimer Deadline(20000);
    while (Filler->WaitingResults() < Enough && !Deadline.hasExpired()) {
        QThread::msleep(1);
    }
    QVERIFY(Filler->WaitingResults() >= Enough);

    int Turns = 0;
    while (!Filler->AllRead() && Turns < 10 * kFiles) {
        const int Before = Browser->FileModel()->TagsRead();
        const int Waiting = Filler->WaitingResults();
        Filler->Poll();
        ++Turns;
        const int Stored = Browser->FileModel()->TagsRead() - Before;
        QVERIFY2(Stored <= TTagColumnFiller::kApplyChunk, qPrintable(QString::number(Stored)));
        // What was read is stored, a chunk a turn (the ends of batches among it).
        if (Waiting >= TTagColumnFiller::kApplyChunk) {
            QVERIFY(Stored >= TTagColumnFiller::kApplyChunk - Waiting / TTagColumnFiller::kBatch);
        }
        if (!Filler->AllRead() && Filler->WaitingResults() == 0) {
            const QDeadlineTimer Next(20000);
            while (Filler->WaitingResults() == 0 && !Filler->AllRead() && !Next.hasExpired()) {
                QThread::msleep(1);
            }
        }
    }
    QVERIFY(Filler->AllRead());
    QVERIFY(Turns > kFiles / TTagColumnFiller::kApplyChunk);
    for (int Row = 0; Row < Browser->Count(); ++Row) {
        const QString Name = Browser->Item(Row).Caption();
        QCOMPARE(Browser->FileModel()->CellText(Row, lcTitle),
                 QStringLiteral("Песня %1").arg(Name.left(4).toInt()));
    }
}

// The rows in sight are read before the others: with the list scrolled far
// down and one reading thread that reads just as many files as are in sight
// before its drive stops answering, the rows in sight have their tags and no
// other row has.
void TFileColumnsTest::rowsInSightAreReadFirst() {
    constexpr int kFiles = 1500;
    for (int i = 0; i < kFiles; ++i) {
        Write(QStringLiteral("%1.mp3").arg(i, 4, 10, QLatin1Char('0')),
              {QStringLiteral("Песня %1").arg(i), {}, {}, 0});
    }
    Panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(Panel.get()));
    Fill();
    TFileListView* List = Browser->FileLB();
    List->scrollTo(Browser->FileModel()->index(1000), QAbstractItemView::PositionAtTop);

    TestUtil::TStuckDrive Stuck;
    auto Free = std::make_shared<std::atomic<int>>(0);
    Browser->TagFiller()->ReadGate = [Free, Stopped = Stuck.Gate()] {
        if (Free->fetch_sub(1) <= 0) {
            Stopped();
        }
    };
    Browser->TagFiller()->SetThreadSetting(1);  // one thread reads the batches in turn
    // The header comes with the column; the reading starts at the next turn
    // of the event loop, with the rows in sight below the header.
    Browser->SetColumnShown(lcTitle, true);
    const auto [First, Last] = List->VisibleRows();
    QCOMPARE(First, 1000);
    QVERIFY(Last > First);
    Free->store(Last - First + 1);
    const auto InSightRead = [&] {
        for (int Row = First; Row <= Last; ++Row) {
            if (!Browser->Item(Row).Tags) {
                return false;
            }
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(InSightRead(), 20000);
    QCOMPARE(Browser->FileModel()->TagsRead(), Last - First + 1);
    QCOMPARE(Browser->FileModel()->CellText(First, lcTitle), QStringLiteral("Песня 1000"));
    QVERIFY(!Browser->Item(0).Tags);
    Stuck.Release();
    WaitForTags();
    QCOMPARE(Browser->FileModel()->CellText(0, lcTitle), QStringLiteral("Песня 0"));
}

void TFileColumnsTest::rowsAreReadAgainAfterAChange() {
    WriteCorpus();
    Browser->SetColumnShown(lcArtist, true);
    Fill();
    WaitForTags();
    const QString Path = Dir->filePath(QStringLiteral("a.mp3"));
    TSongInfo Song = Tags->ReadSongInfo(Path);
    Song.Artist.setText(*Cp1251::Encode(QStringLiteral("Новый")));
    QVERIFY(Tags->WriteSongInfo(Path, Song));
    // Another file changed on disk behind the program's back is not read
    // again: only the files a command names are.
    const QString Other = Dir->filePath(QStringLiteral("b.mp3"));
    QVERIFY(TestUtil::WriteAll(Other, Mp3With({{}, QStringLiteral("Чужой"), {}, 0})));
    Browser->FilesChanged({Path});
    WaitForTags();
    QCOMPARE(Cell(QStringLiteral("a.mp3"), lcArtist), QStringLiteral("Новый"));
    QCOMPARE(Cell(QStringLiteral("b.mp3"), lcArtist), QString());
}

QTEST_MAIN(TFileColumnsTest)
#include "tst_filecolumns.moc"
