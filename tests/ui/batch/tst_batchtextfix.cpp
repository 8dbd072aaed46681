// "Исправить кодировку…" over a selection with a real journal: the preview's
// rows, the checked changes written as one command that undoes as one,
// "Отмена" writing nothing, and a selection with nothing to repair.

#include "batch/batchtextfix.h"
#include "batch/batchundo.h"
#include "batchtest.h"
#include "journal.h"

#include <QStringEncoder>
#include <QTest>

using namespace BatchTest;

namespace {

// Returns the bare KOI8-R bytes. Stored in a tag they carry no mark of their encoding, which is
// the state the repair has to recognise.
QByteArray Koi8(const QString& Text) {
    QStringEncoder E("KOI8-R");
    return E(Text);
}

// F comes before J because the journal's path lies in the fixture's folder, so the order of the
// members matters. The context keeps a pointer to J, which ties it to this object: a copied or
// moved TWorld would still refer to the old journal.
struct TWorld {
    TFixture F;
    TJournal J{F.Path(QStringLiteral("journal.sqlite")), QStringLiteral("melvarin")};
    TWorld() { F.Ctx.SetJournal(&J); }

    // A file whose title and artist are the given bytes.
    QString Make(const QString& Name, const QByteArray& Title, const QByteArray& Artist) {
        TSongInfo S = Song(QString());
        S.Title.setText(Title);
        S.Artist.setText(Artist);
        return F.MakeFile(QStringLiteral("music/") + Name, S);
    }
};

}  // namespace

class TestBatchTextFix : public QObject {
    Q_OBJECT

  private slots:
    void checkedChangesAreOneCommand() {
        TWorld W;
        // The first two files each have one field in KOI8-R and one in plain ASCII. The third has
        // accented Latin-1 letters, bytes above 0x7F that must not be taken for damaged Cyrillic,
        // so it gets no row.
        const QStringList Paths{
            W.Make(QStringLiteral("a.mp3"), Koi8(QStringLiteral("Последний герой")), "Kino"),
            W.Make(QStringLiteral("b.mp3"), "Blue", Koi8(QStringLiteral("Группа крови"))),
            W.Make(QStringLiteral("c.mp3"), "Caf\xE9 del Mar", "Bj\xF6rk")};
        QList<QByteArray> Before;
        for (const QString& P : Paths) {
            Before << TestUtil::ReadAll(P);
        }
        // One flag per preview row, in row order: the title of a.mp3 is accepted and the artist of
        // b.mp3 is left alone.
        W.F.Fake().ChangeAnswers.append(QList<bool>{true, false});
        TBatchTextFix(W.F.Env(), nullptr).Run(TFixture::Select(Paths));

        QCOMPARE(W.F.Fake().Rows.size(), 1);
        const auto& Rows = W.F.Fake().Rows.front();
        QCOMPARE(Rows.size(), 2);
        QCOMPARE(Rows[0].File, QStringLiteral("a.mp3"));
        QCOMPARE(Rows[0].Tag, QStringLiteral("ID3v1"));
        QCOMPARE(Rows[0].Field, QStringLiteral("Название"));
        QCOMPARE(Rows[0].New, QStringLiteral("Последний герой"));
        QCOMPARE(Rows[0].Kind, QStringLiteral("KOI8-R"));
        QCOMPARE(Rows[1].Field, QStringLiteral("Исполнитель"));

        QCOMPARE(Text(W.F.Read(Paths[0]).Title.text()), QStringLiteral("Последний герой"));
        QCOMPARE(TestUtil::ReadAll(Paths[1]), Before[1]);  // its row was not checked
        QCOMPARE(TestUtil::ReadAll(Paths[2]), Before[2]);
        QCOMPARE(W.F.Fake().LastText(), QStringLiteral("Выполнено"));
        QVERIFY(W.F.Callbacks().contains(QStringLiteral("show")));

        const QList<TOperationInfo> History = W.J.History();
        QCOMPARE(History.size(), 1);
        QCOMPARE(History[0].Command, QStringLiteral("fix-text"));
        QCOMPARE(History[0].Files, 1);
        QCOMPARE(History[0].Selected, 1);  // given: the files with a change checked in the preview
        // The undo must bring back the original KOI8-R bytes of a.mp3. The loop compares all three
        // files, so it also shows that the undo left the others untouched.
        TBatchUndo(W.F.Env(), &W.J).Run(0, QStringLiteral("a.mp3"));
        for (int i = 0; i < Paths.size(); ++i) {
            QCOMPARE(TestUtil::ReadAll(Paths[i]), Before[i]);
        }
    }

    void cancelWritesNothing() {
        TWorld W;
        const QString P = W.Make(QStringLiteral("a.mp3"), Koi8(QStringLiteral("Дорога")),
                                 Koi8(QStringLiteral("Лесник")));
        const QByteArray Before = TestUtil::ReadAll(P);
        // No value stands for "Отмена", which differs from a list of flags that are all false.
        W.F.Fake().ChangeAnswers.append(std::nullopt);
        TBatchTextFix(W.F.Env(), nullptr).Run(TFixture::Select({P}));
        // value(0) gives an empty list if no preview was shown, so the check fails cleanly instead
        // of reading past the end.
        QCOMPARE(W.F.Fake().Rows.value(0).size(), 2);
        QCOMPARE(TestUtil::ReadAll(P), Before);
        QVERIFY(W.J.History().isEmpty());
        QCOMPARE(W.F.Fake().Count(TFakePrompts::kInformation), 0);
    }

    void nothingToRepair() {
        TWorld W;
        // ASCII and CP1251 text both count as being in order, so the preview is not opened and
        // only the message appears.
        const QString P = W.Make(QStringLiteral("a.mp3"), "Smoke on the Water",
                                 Cp1251::Encode(QStringLiteral("Машина времени")).value());
        TBatchTextFix(W.F.Env(), nullptr).Run(TFixture::Select({P}));
        QCOMPARE(W.F.Fake().Count(TFakePrompts::kChooseChanges), 0);
        QCOMPARE(W.F.Fake().LastText(), TBatchTextFix::kNothingText);
    }
};

QTEST_MAIN(TestBatchTextFix)
#include "tst_batchtextfix.moc"
