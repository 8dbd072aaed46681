// The history dialog's details of the chosen operation: its folder, its number
// of files and its first files, read from the journal as a row is chosen.

#include "dialogs/historyform.h"

#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>

class TestHistoryForm : public QObject {
    Q_OBJECT

    static QStringList Lines(const QListWidget* List) {
        QStringList Texts;
        for (int i = 0; i < List->count(); ++i) {
            Texts << List->item(i)->text();
        }
        return Texts;
    }

  private slots:
    void detailsFollowTheRow();
};

void TestHistoryForm::detailsFollowTheRow() {
    const qint64 At = QDateTime(QDate(2026, 3, 8), QTime(14, 5, 9)).toMSecsSinceEpoch();
    const QList<TOperationInfo> Ops{
        {4, "undo", "melvarin", At, 1, TOperationState::Done, 3, "rename", 0, true},
        {3, "rename", "melvarin", At, 1, TOperationState::Done, 0, {}, 4, false},
        {2, "fill", "melvarin-cli", At, 150, TOperationState::Done, 0, {}, 0, true},
        {1, "set", "melvarin", At, 7, TOperationState::Done, 0, {}, 0, true}};
    QList<qint64> Asked;
    const auto FilesOf = [&](qint64 Id) {
        Asked << Id;
        TOperationFiles F;
        if (Id == 1) {
            return F;  // pruned from the journal since the list was read
        }
        F.Found = true;
        if (Id == 2) {
            F.Folder = QStringLiteral("/m/Музыка");
            F.Files = 150;
            for (int i = 0; i < 100; ++i) {
                F.First.append({QStringLiteral("/m/Музыка/Диск %1/%2.mp3").arg(i % 2).arg(i), {}});
            }
        } else {
            F.Folder = QStringLiteral("/m");
            F.Files = 1;
            F.First = {Id == 3 ? TOperationFiles::TFile{"/m/a.mp3", "/m/b.mp3"}
                               : TOperationFiles::TFile{"/m/b.mp3", "/m/a.mp3"}};
        }
        return F;
    };
    THistoryForm Form(Ops, nullptr, FilesOf);
    // The newest row is chosen as the dialog opens, and only its files are read.
    QCOMPARE(Asked, QList<qint64>{4});
    QCOMPARE(Form.DetailsLabel->text(), QStringLiteral("Папка: /m    Файлов: 1"));
    QCOMPARE(Lines(Form.FileList), QStringList{"b.mp3 → a.mp3"});

    Form.List->setCurrentItem(Form.List->topLevelItem(1));
    QCOMPARE(Lines(Form.FileList), QStringList{"a.mp3 → b.mp3"});

    // A large batch: the first 100 files inside its folder, then how many more.
    Form.List->setCurrentItem(Form.List->topLevelItem(2));
    QCOMPARE(Form.DetailsLabel->text(), QStringLiteral("Папка: /m/Музыка    Файлов: 150"));
    const QStringList Batch = Lines(Form.FileList);
    QCOMPARE(Batch.size(), 101);
    QCOMPARE(Batch.first(), QStringLiteral("Диск 0/0.mp3"));
    QCOMPARE(Batch[99], QStringLiteral("Диск 1/99.mp3"));
    QCOMPARE(Batch.last(), QStringLiteral("… и ещё 50 файлов"));

    // Files the journal no longer has: the count the list knows, and why no names.
    Form.List->setCurrentItem(Form.List->topLevelItem(3));
    QCOMPARE(Form.DetailsLabel->text(),
             QStringLiteral("Файлов: 7. Их список в журнале не сохранился."));
    QCOMPARE(Form.FileList->count(), 0);
    QCOMPARE(Asked, (QList<qint64>{4, 3, 2, 1}));

    // Without a journal to read the dialog still opens.
    THistoryForm Bare(Ops);
    QCOMPARE(Bare.FileList->count(), 0);
    QVERIFY(Bare.DetailsLabel->text().startsWith(QStringLiteral("Файлов: 1.")));
}

QTEST_MAIN(TestHistoryForm)
#include "tst_historyform.moc"
